#include "ExpectedInventory.h"

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace cli {
namespace {

const Json kNone = Json::array();

// Numbers of a description are JSON numbers or texts such as "0x0034".
std::uint32_t number(const Json& value) {
    return value.is_string()
               ? static_cast<std::uint32_t>(std::stoul(value.get<std::string>(), nullptr, 0))
               : value.get<std::uint32_t>();
}

std::vector<std::uint32_t> bytes(const std::string& hex) {
    std::vector<std::uint32_t> out;
    std::istringstream stream(hex);
    for (std::string item; stream >> item;) {
        out.push_back(static_cast<std::uint32_t>(std::stoul(item, nullptr, 16)));
    }
    return out;
}

Json typed(const std::string& type, Json value) {
    return Json{{"type", type}, {"value", value}};
}

// The result the wrapper reports for a CIP error the device answers, connection failures
// translated.
std::uint32_t resultOf(const Json& error) {
    const std::uint32_t general = number(error.at("status"));
    if (general == 0x01 && error.contains("extended") && !error["extended"].empty()) {
        const std::uint32_t extended = number(error["extended"][0]);
        if (extended == 0x0318) {
            return 0xFFFF;
        }
        if (extended >= 0x032D && extended <= 0x0332) {
            return 0x1FFFF;
        }
    }
    return 0x400 | general;
}

// The error a request meets: the device's behaviour, else a rule for that very request.
std::optional<std::uint32_t> failure(const Json& device, std::uint32_t service,
                                     const std::vector<std::uint32_t>& path) {
    if (device.contains("behaviour") && device["behaviour"].contains("error")) {
        return resultOf(device["behaviour"]["error"]);
    }
    for (const auto& rule : device.contains("requests") ? device.at("requests") : kNone) {
        if (number(rule.at("service")) == service && bytes(rule.at("path")) == path &&
            rule.contains("error")) {
            return resultOf(rule["error"]);
        }
    }
    return std::nullopt;
}

std::string statusText(std::uint32_t status) {
    const std::pair<std::uint32_t, const char*> bits[] = {{0x0800, "Major Unrecoverable Fault"},
                                                          {0x0400, "Major Recoverable Fault"},
                                                          {0x0200, "Minor Unrecoverable Fault"},
                                                          {0x0100, "Minor Recoverable Fault"},
                                                          {0x0004, "Configured"},
                                                          {0x0001, "Owned"}};
    for (const auto& [mask, text] : bits) {
        if (status & mask) {
            return text;
        }
    }
    return "";
}

std::string trimmedRight(std::string text) {
    text.erase(text.find_last_not_of(" \t\r\n") + 1);
    return text;
}

ExpectedDevice identityOf(const Json& device, std::uint32_t k) {
    ExpectedDevice expected;
    const Json& ids = device.at("identity");
    if (auto error = failure(device, 0x01, {0x20, 0x01, 0x24, k})) {
        expected.result = *error;
        return expected;
    }
    if (k < 1 || k > ids.size()) {
        expected.result = 0x405;  // no such instance
        return expected;
    }
    const Json& id = ids[k - 1];
    Json& bag = expected.identity;
    bag["VendorID"] = typed("uint32", number(id["vendorId"]));
    bag["ProductType"] = typed("uint32", number(id["deviceType"]));
    bag["ProductCode"] = typed("uint32", number(id["productCode"]));
    bag["DeviceStatus"] =
        typed("string", statusText(id.contains("status") ? number(id["status"]) : 0));
    bag["SerialNum"] = typed("uint32", number(id["serialNumber"]));
    bag["MajorRevision"] = typed("uint32", number(id["revision"][0]));
    bag["MinorRevision"] = typed("uint32", number(id["revision"][1]));
    bag["DisplayName"] = typed("string", trimmedRight(id["productName"].get<std::string>()));

    // The maker's attributes: a value read keeps its own type, a default has another.
    const bool subMinor =
        id.contains("subMinorRevision") && !failure(device, 0x0E, {0x20, 0x01, 0x24, k, 0x30, 102});
    bag["SubMinorRevision"] =
        subMinor ? typed("uint32", number(id["subMinorRevision"])) : typed("int16", 0);
    const bool hardware =
        id.contains("hardwareRevision") && !failure(device, 0x0E, {0x20, 0x01, 0x24, k, 0x30, 101});
    bag["HwMajor"] =
        hardware ? typed("uint8", number(id["hardwareRevision"][0])) : typed("int32", 1);
    bag["HwMinor"] =
        hardware ? typed("uint8", number(id["hardwareRevision"][1])) : typed("int32", 1);
    if (k < 2) {
        bag["NVSInfo"] = typed("int32", 2);
    } else {
        const bool set = id.contains("indication") && number(id["indication"]) != 0 &&
                         !failure(device, 0x0E, {0x20, 0x01, 0x24, k, 0x30, 100});
        bag["NVSInfo"] = set ? typed("int32", 1) : typed("int16", 0);
    }
    if (device.contains("security") && !failure(device, 0x0E, {0x20, 0x5E, 0x24, 1, 0x30, 1})) {
        const std::uint32_t state = number(device["security"]["state"]);
        bag["EIPSOState"] = typed("int32", state == 0 || state == 5 ? 0 : state == 2 ? 2 : 1);
    } else {
        bag["EIPSOState"] = typed("int16", 0);
    }
    return expected;
}

bool twoActiveLinks(const Json& device, bool onNetwork) {
    if (auto error = failure(device, 0x0E, {0x20, 0xF6, 0x24, 0, 0x30, 2})) {
        return *error == 0x40F || *error == 0x41F;
    }
    // A device on a network without links of its own has one active link.
    const Json links = device.contains("ethernetLinks") ? device["ethernetLinks"]
                       : onNetwork                      ? Json::array({Json::object()})
                                                        : Json::array();
    int active = 0;
    for (const auto& link : links) {
        active += !link.contains("flags") || (number(link["flags"]) & 1) != 0;
    }
    return active >= 2;
}

// Devices of one link in the order the browse tree lists them: a backplane by slot, a network
// in description order.
void walk(const Json& devices, const std::string& parentPath, bool onNetwork,
          std::vector<ExpectedDevice>& out, std::vector<const Json*>* found = nullptr) {
    std::vector<const Json*> ordered;
    for (const auto& device : devices) {
        ordered.push_back(&device);
    }
    if (!onNetwork) {
        std::stable_sort(ordered.begin(), ordered.end(), [](const Json* a, const Json* b) {
            return number(a->at("slot")) < number(b->at("slot"));
        });
    }
    for (const Json* device : ordered) {
        const std::string path = parentPath + "\\" +
                                 (onNetwork ? device->at("address").get<std::string>()
                                            : std::to_string(number(device->at("slot"))));
        ExpectedDevice expected = identityOf(*device, 1);
        expected.path = path;
        if (!failure(*device, 0x01, {0x20, 0x01, 0x24, 0})) {
            expected.components = static_cast<std::int32_t>(device->at("identity").size());
        }
        expected.twoActiveLinks = twoActiveLinks(*device, onNetwork);
        out.push_back(std::move(expected));
        if (found) {
            found->push_back(device);
        }
        for (const auto& port : device->contains("ports") ? device->at("ports") : kNone) {
            const std::string portPath = path + "\\" + port.at("label").get<std::string>();
            if (port.contains("backplane")) {
                walk(port["backplane"]["modules"], portPath, false, out, found);
            } else if (port.contains("network")) {
                walk(port["network"]["devices"], portPath, true, out, found);
            }
        }
    }
}

}  // namespace

std::vector<ExpectedDevice> expectedInventory(const Json& description) {
    std::vector<ExpectedDevice> out;
    walk(description.at("devices"), "SIM-1", true, out);
    return out;
}

ExpectedDevice expectedIdentity(const Json& description, const std::string& path, int component) {
    std::vector<ExpectedDevice> devices;
    std::vector<const Json*> found;
    walk(description.at("devices"), "SIM-1", true, devices, &found);
    for (std::size_t i = 0; i < devices.size(); ++i) {
        if (devices[i].path == path) {
            ExpectedDevice expected = identityOf(*found[i], static_cast<std::uint32_t>(component));
            expected.path = path;
            return expected;
        }
    }
    throw std::invalid_argument("no device at " + path + " in the description");
}

Json readJson(const std::string& file) {
    std::ifstream stream(file);
    return Json::parse(stream);
}

}  // namespace cli
