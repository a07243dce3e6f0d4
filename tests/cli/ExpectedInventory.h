// What vesk must report for a network description, worked out from the description itself:
// the devices in tree order with their browse paths, and for each the identity bag as typed
// JSON, the number of components and the Ethernet link answer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace cli {

using Json = nlohmann::ordered_json;

struct ExpectedDevice {
    std::string path;  // after the workstation's "!": "SIM-1\10.10.0.5\Backplane\3"
    std::uint32_t result = 0;
    Json identity = Json::object();  // {"VendorID": {"type": "uint32", "value": 1207}, ...}
    std::int32_t components = 0;
    bool twoActiveLinks = false;
};

// Every device and module of the description (a network file's JSON) under driver "SIM-1".
std::vector<ExpectedDevice> expectedInventory(const Json& description);

// The identity bag of one component of the device at `path` (as above), and its result.
ExpectedDevice expectedIdentity(const Json& description, const std::string& path, int component);

Json readJson(const std::string& file);

}  // namespace cli
