/*
 * Turns the JSON file of expected results into ExpectedDevice values for the tests. Both lookups
 * read one shared document, and a network or required key it lacks ends in an exception, not in an
 * empty result.
 */
#include "ExpectedInventory.h"

#include <fstream>
#include <stdexcept>

namespace cli {
namespace {

const Json& expected() {
    // Read and parsed at the first call, then kept for the whole process.
    static const Json all = [] {
        std::ifstream in(std::string(NETWORKS_DIR) + "/../ExpectedInventory.json");
        return Json::parse(in);
    }();
    return all;
}

ExpectedDevice device(const Json& d) {
    ExpectedDevice out;
    out.path = d.at("path");
    out.result = d.at("result");
    out.identity = d.at("identity");
    // These two may be left out of the file; the keys above may not.
    out.components = d.value("components", 0);
    out.twoActiveLinks = d.value("twoActiveEthernetLinks", false);
    return out;
}

}  // namespace

std::vector<ExpectedDevice> expectedInventory(const std::string& network) {
    std::vector<ExpectedDevice> out;
    for (const auto& d : expected().at(network).at("inventory")) {
        out.push_back(device(d));
    }
    return out;
}

ExpectedDevice expectedIdentity(const std::string& network, const std::string& path,
                                int component) {
    // Components 0 and 1 are looked up in the inventory first; if the path is not there, the
    // search goes on below.
    if (component <= 1) {
        for (const auto& d : expectedInventory(network)) {
            if (d.path == path) {
                return d;
            }
        }
    }
    for (const auto& d : expected().at(network).at("otherComponents")) {
        if (d.at("path") == path && d.at("component") == component) {
            return device(d);
        }
    }
    throw std::invalid_argument("no expected identity of " + path + " component " +
                                std::to_string(component) + " in " + network);
}

}  // namespace cli
