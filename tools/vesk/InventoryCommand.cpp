// vesk inventory: every device and module below a path with its identity, number of
// components and Ethernet links, one row a device in tree order.
#include <cstdio>
#include <iostream>

#include "Answers.h"
#include "Commands.h"
#include "Csv.h"
#include "Host.h"
#include "Inventory.h"
#include "InventoryFilter.h"
#include "JsonWriter.h"
#include "NodeKinds.h"
#include "Progress.h"
#include "ResultText.h"
#include "Table.h"
#include "TerminalText.h"
#include "WalkReport.h"

namespace vesk {
namespace {

using VeskWrapper::DeviceProperties;
using VeskWrapper::PropertyBag;

// Identity product names are short strings of at most 32 characters in practice; a longer
// one pushes the rest of its row.
constexpr std::size_t kProductNameWidth = 32;
// STATUS names the most severe condition of the device's status word; a word with none of
// them (not owned, not configured, no fault) is shown so.
constexpr const char* kNoCondition = "-";
constexpr auto kReplace = Json::error_handler_t::replace;

std::string text(const PropertyBag& bag, const std::u16string& key) {
    const auto* value = bag.Find(key);
    return value ? valueText(*value) : std::string();
}

// "20.11", with the sub-minor revision when the device reported one: "20.11.3".
std::string revision(const PropertyBag& bag) {
    std::string out = text(bag, DeviceProperties::MajorRevisionName) + "." +
                      text(bag, DeviceProperties::MinorRevisionName);
    const auto* subMinor = bag.Find(DeviceProperties::SubMinorRevisionName);
    if (subMinor && std::holds_alternative<std::uint32_t>(*subMinor)) {
        out += '.';
        out += valueText(*subMinor);
    }
    return out;
}

std::string serial(const PropertyBag& bag) {
    const auto* value = bag.Find(DeviceProperties::SerialNumberName);
    if (!value || !std::holds_alternative<std::uint32_t>(*value)) {
        return "";
    }
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", std::get<std::uint32_t>(*value));
    return hex;
}

// The columns are fixed before the first row is read, so that rows can be written as they
// come: paths and names from the walk, the identity's fields at the widths their limits give.
const std::vector<std::string> kColumns = {"PATH",       "NAME",       "PRODUCT",  "VENDOR",
                                           "TYPE",       "CODE",       "REVISION", "SERIAL",
                                           "COMPONENTS", "2 LINKS UP", "STATUS"};
constexpr std::size_t kStatusColumn = 10;

Table inventoryTable(const std::vector<WalkedNode>& devices) {
    Table table(kColumns);
    for (std::size_t c : {3, 4, 5, 8}) {
        table.alignRight(c);
    }
    for (const WalkedNode& node : devices) {
        table.widen(0, displayWidth(printable(utf8(node.info.Path))));
        table.widen(1, displayWidth(printable(utf8(node.info.DisplayName))));
    }
    table.widen(2, kProductNameWidth);
    table.widen(4, 5);  // 16-bit numbers
    table.widen(5, 5);
    table.widen(6, 11);  // "255.255.255"
    table.widen(7, 10);  // "0x12345678"
    return table;
}

// What an inventory keeps of the walk: the device nodes, with the texts it reports. A host that
// did not answer is not a device to read: the walk names it among the unanswered.
bool keepDevice(VeskWrapper::SNodeInfo& node) {
    if (!isDevice(node)) {
        return false;
    }
    VeskWrapper::SNodeInfo kept;
    kept.Type = node.Type;
    kept.Name = std::move(node.Name);
    kept.DisplayName = std::move(node.DisplayName);
    kept.Address = std::move(node.Address);
    kept.Path = std::move(node.Path);
    kept.CIPPath = std::move(node.CIPPath);
    node = std::move(kept);
    return true;
}

}  // namespace

const std::vector<std::string>& inventoryColumns() {
    return kColumns;
}

std::vector<std::string> inventoryRow(const WalkedNode& device, const DeviceReading& reading) {
    const auto& node = device.info;
    if (reading.identityResult != DTL_SUCCESS) {
        return {utf8(node.Path),
                utf8(node.DisplayName),
                "",
                "",
                "",
                "",
                "",
                "",
                "",
                "",
                "error " + resultText(reading.identityResult)};
    }
    const auto& bag = reading.identity;
    const std::string status = text(bag, DeviceProperties::StatusName);
    return {utf8(node.Path),
            utf8(node.DisplayName),
            productNameText(bag, reading.productName),
            text(bag, DeviceProperties::VendorIDName),
            text(bag, DeviceProperties::ProductTypeName),
            text(bag, DeviceProperties::ProductCodeName),
            revision(bag),
            serial(bag),
            reading.componentsResult != DTL_SUCCESS
                ? "error " + resultCode(reading.componentsResult)
                : std::to_string(reading.components),
            linksUnread(reading.linksResult) ? "error " + resultCode(reading.linksResult)
            : reading.twoActiveLinks         ? "yes"
                                             : "no",
            status.empty() ? kNoCondition : status};
}

Json inventoryDeviceJson(const WalkedNode& device, const DeviceReading& reading) {
    const auto& node = device.info;
    Json json{{"path", utf8(node.Path)},
              {"name", utf8(node.Name)},
              {"displayName", utf8(node.DisplayName)},
              {"address", utf8(node.Address)},
              {"cipPath", utf8(node.CIPPath)},
              {"depth", device.depth},
              {"result", reading.identityResult}};
    if (reading.identityResult != DTL_SUCCESS) {
        json["meaning"] = resultText(reading.identityResult);
    }
    json["identity"] = typedBag(reading.identity, reading.productName);
    json["components"] = reading.components;
    json["componentsResult"] = reading.componentsResult;
    if (reading.componentsResult != DTL_SUCCESS) {
        json["componentsMeaning"] = resultText(reading.componentsResult);
    }
    json["twoActiveEthernetLinks"] = reading.twoActiveLinks;
    json["linksResult"] = reading.linksResult;
    if (reading.linksResult != DTL_SUCCESS) {
        json["linksMeaning"] = resultText(reading.linksResult);
    }
    return json;
}

namespace {

// A reading's result code, and its meaning when it is not success.
void writeResult(JsonWriter& out, const char* resultKey, const char* meaningKey,
                 std::uint32_t result) {
    out.key(resultKey);
    out.number(result);
    if (result != DTL_SUCCESS) {
        out.key(meaningKey);
        out.text(resultText(result));
    }
}

}  // namespace

std::string inventoryDeviceText(const WalkedNode& device, const DeviceReading& reading, int level) {
    const auto& node = device.info;
    JsonWriter out(level);
    out.beginObject();
    for (const auto& [name, text] : {std::pair{"path", &node.Path},
                                     {"name", &node.Name},
                                     {"displayName", &node.DisplayName},
                                     {"address", &node.Address},
                                     {"cipPath", &node.CIPPath}}) {
        out.key(name);
        out.text(utf8(*text));
    }
    out.key("depth");
    out.number(device.depth);
    writeResult(out, "result", "meaning", reading.identityResult);
    out.key("identity");
    out.typedBag(reading.identity, reading.productName);
    out.key("components");
    out.number(reading.components);
    writeResult(out, "componentsResult", "componentsMeaning", reading.componentsResult);
    out.key("twoActiveEthernetLinks");
    out.boolean(reading.twoActiveLinks);
    writeResult(out, "linksResult", "linksMeaning", reading.linksResult);
    out.endObject();
    return out.take();
}

std::optional<Failure> walkForInventory(const std::string& path, unsigned jobs, Progress& progress,
                                        WalkedTree& tree, const std::function<void()>& found) {
    const KeepNode keep = [&](VeskWrapper::SNodeInfo& node) {
        const bool device = keepDevice(node);
        if (device && found) {
            found();
        }
        return device;
    };
    const std::uint32_t result =
        walkTree(VeskWrapper::BrowseProvider::Instance(), VeskWrapper::FromUtf8(path),
                 kMaxWalkDepth, jobs, progress, tree, keep);
    if (result != DTL_SUCCESS) {
        return failureAt("cannot walk " + quotedPath(path), path, result);
    }
    return std::nullopt;
}

Json inventoryJson(const std::string& path, Json devices, const WalkedTree& tree) {
    return Json{{"path", path},
                {"devices", std::move(devices)},
                {"incomplete", incompleteJson(tree)},
                {"unanswered", unansweredJson(tree)}};
}

int runInventory(const InventoryOptions& options, bool asJson) {
    const std::string& path = options.path;
    const unsigned jobs = options.jobs;
    auto& provider = VeskWrapper::BrowseProvider::Instance();
    Progress progress;
    WalkedTree tree;
    if (const auto failed = walkForInventory(path, jobs, progress, tree)) {
        return report(*failed);
    }
    const std::vector<WalkedNode>& devices = tree.nodes;
    std::vector<std::u16string> paths;
    paths.reserve(devices.size());
    for (const WalkedNode& node : devices) {
        paths.push_back(node.info.Path.value_or(u""));
    }

    // Each row is written as soon as it and the rows before it are read, and flushed, so that
    // it goes on at once also through a pipe.
    const Table table = inventoryTable(devices);
    if (asJson) {
        std::cout << "{\n  \"path\": " << jsonSafe(Json(path).dump(-1, ' ', false, kReplace))
                  << ",\n  \"devices\": [";
    } else if (options.csv) {
        std::cout << csvRecord(kColumns);
    } else {
        std::cout << table.headerLine();
    }
    std::cout.flush();
    std::size_t written = 0;
    std::size_t unread = 0;
    // Rows are made on the threads that read them; only their writing takes turns.
    const auto makeRow = [&](std::size_t i, DeviceReading&& reading) {
        DeviceRow out;
        out.readingFailed = readingFailed(reading);
        std::vector<std::string> row = inventoryRow(devices[i], reading);
        out.kept = options.filter.passes(reading, row[kStatusColumn]);
        if (!out.kept) {
            return out;
        }
        if (asJson) {
            out.text = inventoryDeviceText(devices[i], reading, 2);
        } else if (options.csv) {
            out.text = csvRecord(row);
        } else {
            out.text = table.rowLine(std::move(row));
        }
        return out;
    };
    readDevices(provider, paths, jobs, progress, makeRow, [&](std::size_t, DeviceRow&& row) {
        unread += row.readingFailed ? 1 : 0;
        if (!row.kept) {
            return;
        }
        if (asJson) {
            std::cout << (written == 0 ? "\n    " : ",\n    ");
        }
        std::cout << row.text;
        std::cout.flush();
        ++written;
    });
    if (asJson) {
        std::cout << (written == 0 ? "]" : "\n  ]")
                  << ",\n  \"incomplete\": " << nestedJsonText(incompleteJson(tree), 1)
                  << ",\n  \"unanswered\": " << nestedJsonText(unansweredJson(tree), 1) << "\n}\n";
    }
    warnIncomplete(tree);
    if (options.failOnError && unread > 0) {
        std::cout.flush();
        return fail(std::to_string(unread) + " of " + std::to_string(devices.size()) +
                    " devices could not be read (wholly or in part)");
    }
    return walkComplete(tree) ? kExitOk : kExitFailed;
}

}  // namespace vesk
