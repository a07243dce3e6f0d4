// The answers of vesk's commands as JSON values, built once for `vesk --json` and for
// `vesk serve`: each command prints the value, the server sends it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Host.h"
#include "Inventory.h"
#include "Values.h"
#include "Walk.h"

namespace vesk {

class Progress;

// A JSON answer, or why there is none.
struct JsonAnswer {
    Json json;
    std::optional<Failure> failure;
};

// vesk browse: walks `depth` levels below `path`, each listing a browse (the host library
// scans the level again).
std::optional<Failure> walkForBrowse(const std::string& path, int depth, Progress& progress,
                                     WalkedTree& tree);
// The listing of a walk from `path`, nested: what `vesk --json browse` prints.
Json browseJson(const std::string& path, const WalkedTree& tree);

// vesk identity.
struct IdentityReading {
    VeskWrapper::PropertyBag bag;
    std::uint32_t result = 0;
    VeskWrapper::ProductNameBytes productName;
};
std::optional<Failure> readIdentity(const std::string& path, int component,
                                    IdentityReading& reading);
Json identityJson(const std::string& path, int component, const IdentityReading& reading);

// vesk components, links, cippath.
JsonAnswer componentsAnswer(const std::string& path);
JsonAnswer linksAnswer(const std::string& path);
JsonAnswer cipPathAnswer(const std::string& path);

// vesk inventory: the walk to the device nodes below `path`, then each device's row as it is
// read, then the whole document. `found`, when set, is called for each device as the walk finds
// it, from the walk's threads, one or more at a time.
std::optional<Failure> walkForInventory(const std::string& path, unsigned jobs, Progress& progress,
                                        WalkedTree& tree, const std::function<void()>& found = {});
Json inventoryDeviceJson(const WalkedNode& device, const DeviceReading& reading);
// The same as nestedJsonText(inventoryDeviceJson(device, reading), level) prints it, written
// without building the value: an inventory prints thousands.
std::string inventoryDeviceText(const WalkedNode& device, const DeviceReading& reading, int level);
// {"path", "devices", "incomplete", "unanswered"}: what `vesk --json inventory` prints.
Json inventoryJson(const std::string& path, Json devices, const WalkedTree& tree);
// The table's and the CSV's columns, and a device's cells in them.
const std::vector<std::string>& inventoryColumns();
std::vector<std::string> inventoryRow(const WalkedNode& device, const DeviceReading& reading);

}  // namespace vesk
