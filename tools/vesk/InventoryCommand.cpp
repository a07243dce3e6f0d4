// vesk inventory: every device and module below a path with its identity, number of
// components and Ethernet links, one row a device in tree order.
#include <cstdio>
#include <iostream>

#include "Commands.h"
#include "Host.h"
#include "Inventory.h"
#include "NodeKinds.h"
#include "Progress.h"
#include "ResultText.h"
#include "Table.h"
#include "WalkReport.h"

namespace vesk {
namespace {

using VeskWrapper::DeviceProperties;
using VeskWrapper::PropertyBag;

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

std::string table(const std::vector<const WalkedNode*>& devices,
                  const std::vector<DeviceReading>& readings) {
    Table table({"PATH", "NAME", "PRODUCT", "VENDOR", "TYPE", "CODE", "REVISION", "SERIAL",
                 "COMPONENTS", "2 LINKS UP", "STATUS"});
    for (std::size_t c : {3, 4, 5, 8}) {
        table.alignRight(c);
    }
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const auto& node = devices[i]->info;
        const auto& reading = readings[i];
        if (reading.identityResult != DTL_SUCCESS) {
            table.add({utf8(node.Path), utf8(node.DisplayName), "", "", "", "", "", "", "", "",
                       "error " + describeResult(reading.identityResult)});
            continue;
        }
        const auto& bag = reading.identity;
        table.add({utf8(node.Path), utf8(node.DisplayName),
                   text(bag, DeviceProperties::DisplayName),
                   text(bag, DeviceProperties::VendorIDName),
                   text(bag, DeviceProperties::ProductTypeName),
                   text(bag, DeviceProperties::ProductCodeName), revision(bag), serial(bag),
                   std::to_string(reading.components), reading.twoActiveLinks ? "yes" : "no",
                   text(bag, DeviceProperties::StatusName)});
    }
    return table.render();
}

Json json(const std::string& path, const WalkedTree& tree,
          const std::vector<const WalkedNode*>& devices,
          const std::vector<DeviceReading>& readings) {
    Json list = Json::array();
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const auto& node = devices[i]->info;
        const auto& reading = readings[i];
        Json device{{"path", utf8(node.Path)},
                    {"name", utf8(node.Name)},
                    {"displayName", utf8(node.DisplayName)},
                    {"address", utf8(node.Address)},
                    {"cipPath", utf8(node.CIPPath)},
                    {"depth", devices[i]->depth},
                    {"result", reading.identityResult}};
        if (reading.identityResult != DTL_SUCCESS) {
            device["meaning"] = describeResult(reading.identityResult);
        }
        device["identity"] = typedBag(reading.identity);
        device["components"] = reading.components;
        device["twoActiveEthernetLinks"] = reading.twoActiveLinks;
        device["linksResult"] = reading.linksResult;
        list.push_back(std::move(device));
    }
    return Json{{"path", path}, {"devices", std::move(list)}, {"incomplete", incompleteJson(tree)}};
}

}  // namespace

int runInventory(const std::string& path, unsigned jobs, bool asJson) {
    auto& provider = VeskWrapper::BrowseProvider::Instance();
    Progress progress;
    WalkedTree tree;
    const std::uint32_t result =
        walkTree(provider, VeskWrapper::FromUtf8(path), kMaxWalkDepth, jobs, progress, tree);
    if (result != DTL_SUCCESS) {
        return fail("cannot walk " + quotedPath(path), result);
    }
    std::vector<const WalkedNode*> devices;
    std::vector<std::u16string> paths;
    for (const WalkedNode& node : tree.nodes) {
        if (isDevice(node.info)) {
            devices.push_back(&node);
            paths.push_back(node.info.Path.value_or(u""));
        }
    }
    const auto readings = readDevices(provider, paths, jobs, progress);
    std::cout << (asJson ? jsonText(json(path, tree, devices, readings))
                         : table(devices, readings));
    warnIncomplete(tree);
    return tree.failures.empty() ? kExitOk : kExitFailed;
}

}  // namespace vesk
