// Where devices are served and what host configuration reaches them: the loopback mapping
// with its overrides and collisions, the description fields devsim adds (loopback, faults),
// and the configuration printed for the host library.
#include "AddressMap.h"

#include "model/Description.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "DevsimNetworks.h"
#include "HostConfig.h"

namespace devsimtest {
namespace {

// Built by appending: GCC 12 at -O3 misreads a chain of literal + string as out of bounds.
std::string identity(int serial) {
    // Gives a bare member without braces around it, so the same text fits into a device and into a
    // backplane module. The serial number also ends the product name: 9 gives "Device 9".
    std::string text = R"("identity": [{"vendorId": 1, "deviceType": 12, "productCode": 2,
               "revision": [1, 1], "serialNumber": )";
    text += std::to_string(serial);
    text += R"(, "productName": "Device )";
    text += std::to_string(serial);
    text += R"("}])";
    return text;
}

std::string device(const std::string& address, int serial, const std::string& extra = "") {
    std::string text = R"({"address": ")";
    text += address;
    text += R"(", )";
    text += identity(serial);
    text += extra;
    text += "}";
    return text;
}

std::string network(std::initializer_list<std::string> devices) {
    std::string text = R"({"devices": [)";
    bool first = true;
    for (const auto& d : devices) {
        // The separator goes in front of every device but the first, since JSON allows no comma
        // after the last element.
        text += (first ? "" : ", ") + d;
        first = false;
    }
    return text + "]}";
}

TEST(AddressMapTest, MapsTopDevicesToLoopbackAddresses) {
    struct Case {
        const char* name;
        std::string network;
        std::vector<std::string> served;  // loopback addresses in order
        std::string error;                // part of the error text
    };
    const Case cases[] = {
        {"last three bytes kept",
         network({device("10.10.0.5", 1), device("192.168.7.200", 2)}),
         {"127.10.0.5", "127.168.7.200"},
         ""},
        {"override",
         network({device("10.10.0.5", 1, R"(, "loopback": "127.99.1.2")"), device("10.10.0.6", 2)}),
         {"127.99.1.2", "127.10.0.6"},
         ""},
        {"collision after mapping",
         network({device("10.1.0.5", 1), device("20.1.0.5", 2)}),
         {},
         "devices 10.1.0.5 (Device 1) and 20.1.0.5 (Device 2) would both be served on 127.1.0.5"},
        {"override collides with a mapping",
         network({device("10.1.0.5", 1), device("10.1.0.6", 2, R"(, "loopback": "127.1.0.5")")}),
         {},
         "would both be served on 127.1.0.5"},
        {"broadcast address of lo",
         network({device("10.255.255.255", 1)}),
         {},
         "a broadcast address of lo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto net = loadText(c.network);
        ASSERT_TRUE(net);
        auto map = devsim::mapAddresses(*net);
        // An empty expected text is found in any string, so for the good cases this line checks
        // nothing; the next one does, by requiring an error exactly where the case names one.
        EXPECT_NE(map.error.find(c.error), std::string::npos) << map.error;
        EXPECT_EQ(map.error.empty(), c.error.empty());
        std::vector<std::string> served;
        for (const auto& d : map.devices) {
            served.push_back(dtl::model::ipv4Text(d.loopback));
        }
        // A refused network has to yield no devices at all: the failing cases expect an empty
        // list, not the devices mapped before the collision.
        EXPECT_EQ(served, c.served);
    }
}

TEST(AddressMapTest, DescriptionRefusesMisplacedOrContradictoryTransportFields) {
    // Left open on purpose after the module's identity. A case that uses it adds the field under
    // test and then closes module, list, backplane, port and ports with `}]}}]`.
    std::string module =
        R"(, "ports": [{"number": 1, "label": "Backplane", "backplane": {"modules": [
        {"slot": 1, )" +
        identity(9);
    struct Case {
        const char* name;
        std::string extra;
        std::string error;  // empty: loads
    };
    // The first case has to stay first and stay valid: it is loaded again after the loop to check
    // the values read from it.
    const Case cases[] = {
        {"every fault", R"(, "faults": {"wrongSessionHandle": true, "refuseSession": false,
            "restartAfterRequests": 3, "restartPauseMs": 20, "slowBytesMs": 2, "garbageReply": true})",
         ""},
        {"loopback outside 127/8", R"(, "loopback": "10.0.0.1")",
         "loopback: expected a dotted IPv4 address in 127.0.0.0/8"},
        {"two reply faults", R"(, "faults": {"garbageReply": true, "closeMidReply": true})",
         "faults: at most one of"},
        {"restart after no requests", R"(, "faults": {"restartAfterRequests": 0})",
         "restartAfterRequests: expected a number of requests from 1"},
        {"misspelt fault", R"(, "faults": {"garbageReplies": true})", "garbageReplies"},
        {"faults on a module", module + R"(, "faults": {"garbageReply": true}}]}}])",
         "faults: only a device of the top-level network has one"},
        {"loopback on a module", module + R"(, "loopback": "127.0.0.9"}]}}])",
         "loopback: only a device of the top-level network has one"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto loaded = dtl::model::loadNetwork(network({device("10.1.0.5", 1, c.extra)}), "n.json");
        // Loading gives either a network or an error, so the pointer has to be null exactly in the
        // cases that expect an error.
        ASSERT_EQ(loaded.network == nullptr, !c.error.empty()) << loaded.error;
        EXPECT_NE(loaded.error.find(c.error), std::string::npos) << loaded.error;
    }
    auto loaded = dtl::model::loadNetwork(network({device("10.1.0.5", 1, cases[0].extra)}), "n");
    // The reference points into the network that `loaded` holds, so `loaded` has to outlive the
    // checks below.
    const auto& faults = loaded.network->root->members[0].device->faults;
    EXPECT_TRUE(faults.garbageReply);
    EXPECT_TRUE(faults.wrongSessionHandle);
    // Written as false in the description, so a fault that is merely mentioned must not be
    // switched on.
    EXPECT_FALSE(faults.refuseSession);
    EXPECT_EQ(faults.restartAfterRequests, 3u);
    EXPECT_EQ(faults.restartPauseMs, 20u);
    EXPECT_EQ(faults.slowBytesMs, 2u);
}

TEST(HostConfigTest, PlantConfigurationListsTopDevicesAndWhatIsBehindThem) {
    auto net = plant();
    auto map = devsim::mapAddresses(*net);
    // Parsed before comparing, so the layout of the printed text does not matter, only its values.
    auto config = nlohmann::json::parse(devsim::hostConfigJson(map.devices, 40000));
    const auto& driver = config.at("drivers").at(0);
    EXPECT_EQ(driver.at("name"), "ENIP-1");
    EXPECT_EQ(driver.at("type"), "ENIP");
    EXPECT_EQ(driver.at("port"), 40000);
    EXPECT_EQ(driver.at("discoveryMs"), 1000);
    // A device with nothing behind it is a plain string, a bridge an object with "behind". The
    // doubled backslashes are JSON escapes: the key is Backplane\4\A, that is the port's label,
    // the slot, and the label of the port on the module there.
    auto expected = nlohmann::json::parse(R"([
        {"address": "127.10.0.5",
         "behind": {"Backplane\\4\\A": ["192.168.1.20", "192.168.1.21", "192.168.1.30"]}},
        "127.10.0.10", "127.10.0.11", "127.10.0.20", "127.10.0.21", "127.10.0.30",
        "127.10.0.31", "127.10.0.32", "127.10.0.40"])");
    EXPECT_EQ(driver.at("hosts"), expected);
}

TEST(HostConfigTest, NestedBridgesGetAKeyEachInBrowseOrder) {
    // 10.2.0.1 -> port B network: .2 (a bridge: backplane slot 3 -> port C network .9) and .3
    std::string inner = R"({"address": "192.168.2.2", )" + identity(2) +
                        R"(, "ports": [{"number": 1, "label": "Backplane", "slot": 0,
           "backplane": {"modules": [{"slot": 3, )" +
                        identity(3) + R"(, "ports": [{"number": 2, "label": "C",
             "network": {"devices": [)" +
                        device("192.168.3.9", 4) + R"(]}}]}]}}]})";
    // Puts the inner bridge and a plain device side by side on port B, so one network holds both
    // an end point and a way further in.
    std::string outer = device("10.2.0.1", 1,
                               R"(, "ports": [{"number": 3, "label": "B", "address": "192.168.2.1",
            "network": {"devices": [)" +
                                   inner + ", " + device("192.168.2.3", 5) + "]}}]");
    auto net = loadText(network({outer, device("10.2.0.7", 6)}));
    ASSERT_TRUE(net);
    auto map = devsim::mapAddresses(*net);
    auto text = devsim::hostConfigJson(map.devices, 44818);
    // ordered_json keeps object keys in the order of the text and compares them in that order;
    // plain json would sort them, and a wrong order of the "behind" keys would go unnoticed.
    auto hosts = nlohmann::ordered_json::parse(text).at("drivers").at(0).at("hosts");
    auto expected = nlohmann::ordered_json::parse(R"([
        {"address": "127.2.0.1",
         "behind": {"B": ["192.168.2.2", "192.168.2.3"],
                    "B\\192.168.2.2\\Backplane\\3\\C": ["192.168.3.9"]}},
        "127.2.0.7"])");
    EXPECT_EQ(hosts, expected);
}

}  // namespace
}  // namespace devsimtest
