// What vesk must report for the test networks ("plant": the built-in plant, "cli":
// tests/cli/networks/cli.json): written out in ExpectedInventory.json and checked by hand
// against the descriptions, never worked out by a copy of the library's own translation.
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

// Every device and module of the network under driver "SIM-1", in tree order.
std::vector<ExpectedDevice> expectedInventory(const std::string& network);

// The identity bag of one component of the device at `path` (as above), and its result.
ExpectedDevice expectedIdentity(const std::string& network, const std::string& path, int component);

}  // namespace cli
