// Browsing through the ENIP driver against devsim serving the built-in plant: discovery of
// the top devices, the backplane probe's modules, the devices configured behind ports, and
// the waits of children and explore.
#include <gtest/gtest.h>

#include <set>

#include <nlohmann/json.hpp>

#include "EnipTestSupport.h"
#include "FrozenHost.h"
#include "enip/DriverClock.h"

using namespace eniptest;

namespace {

constexpr uint32_t kWait = 5000;

std::vector<std::string> field(const std::vector<api::NodeRecord>& nodes,
                               std::string api::NodeRecord::*member) {
    std::vector<std::string> values;
    for (const auto& node : nodes) {
        values.push_back(node.*member);
    }
    return values;
}

class BrowseTest : public DriverTest {
protected:
    void SetUp() override { ASSERT_TRUE(startCapturingDevsim({})); }

    // devsim's configuration, changed by `edit` first.
    void makeDriverFromDevsim(const std::function<void(nlohmann::json&)>& edit = {}) {
        auto config = nlohmann::json::parse(devsim_.configJson());
        auto& entry = config["drivers"][0];
        if (edit) {
            edit(entry);
        }
        makeDriver(readConfig(entry.dump()));
    }

    std::vector<api::NodeRecord> children(const std::string& path, bool browse = true) {
        std::vector<api::NodeRecord> nodes;
        EXPECT_EQ(driver_->children(path, browse, kWait, nodes), DTL_SUCCESS) << path;
        return nodes;
    }
    // The host asked last has its request, and devsim has answered for the plant's devices.
    std::function<bool()> askedAndAnswered(VeskWrapper::testing::FrozenHost& last) {
        return [this, &last] {
            return last.datagrams() > 0 && devsimSentDatagrams(enip::command::kListIdentity) >= 9;
        };
    }
    const api::NodeRecord* find(const std::vector<api::NodeRecord>& nodes,
                                const std::string& path) {
        for (const auto& node : nodes) {
            if (node.path == path) {
                return &node;
            }
        }
        return nullptr;
    }
};

TEST_F(BrowseTest, DiscoveryListsThePlantsTopDevicesByAddress) {
    makeDriverFromDevsim();
    auto devices = children("ENIP-1");
    EXPECT_EQ(field(devices, &api::NodeRecord::address),
              (std::vector<std::string>{"127.10.0.5", "127.10.0.10", "127.10.0.11", "127.10.0.20",
                                        "127.10.0.21", "127.10.0.30", "127.10.0.31", "127.10.0.32",
                                        "127.10.0.40"}));
    ASSERT_FALSE(devices.empty());
    const auto& bridge = devices[0];
    EXPECT_EQ(bridge.type, DTL_NODE_TYPE_DEVICE);
    EXPECT_EQ(bridge.path, "WS!ENIP-1\\127.10.0.5");
    EXPECT_EQ(bridge.displayName, "TV EB-200 Ethernet Bridge");
    EXPECT_EQ(bridge.catalog, "TV EB-200 Ethernet Bridge");
    EXPECT_EQ(bridge.hardwareId, "04B7-000C-00A6");
    EXPECT_EQ(bridge.serialNumber, 0x40A10005u);
    EXPECT_EQ(bridge.icon, "device");
    EXPECT_EQ(bridge.portLabel, "");
    EXPECT_EQ(bridge.flags, DTL_NODE_HAS_CHILDREN);
    EXPECT_EQ(devices[1].displayName, "Arvik VF-5 Drive");
    EXPECT_EQ(devices[1].flags, DTL_NODE_HAS_CHILDREN) << "a drive shows the port it is reached by";
    std::set<uint32_t> oids;
    for (const auto& d : devices) {
        oids.insert(d.oid);
    }
    EXPECT_EQ(oids.size(), devices.size());
}

TEST_F(BrowseTest, BackplaneProbeFindsTheModules) {
    makeDriverFromDevsim();
    children("ENIP-1");
    // The ports as the device's Port object names them, the one it is reached by first.
    auto ports = children("ENIP-1\\127.10.0.5", false);
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_EQ(ports[0].type, DTL_NODE_TYPE_PORT);
    EXPECT_EQ(ports[0].path, "WS!ENIP-1\\127.10.0.5\\A");
    EXPECT_EQ(ports[0].address, "2");
    EXPECT_EQ(ports[0].icon, "ethernet");
    EXPECT_EQ(ports[0].flags, DTL_NODE_INCOMING_PORT);
    EXPECT_EQ(ports[1].type, DTL_NODE_TYPE_PORT);
    EXPECT_EQ(ports[1].path, "WS!ENIP-1\\127.10.0.5\\Backplane");
    EXPECT_EQ(ports[1].displayName, "Backplane");
    EXPECT_EQ(ports[1].address, "1");
    EXPECT_EQ(ports[1].portLabel, "Backplane");
    EXPECT_EQ(ports[1].icon, "backplane");
    EXPECT_EQ(ports[1].flags, DTL_NODE_HAS_CHILDREN);

    auto modules = children("ENIP-1\\127.10.0.5\\Backplane", false);
    EXPECT_EQ(field(modules, &api::NodeRecord::address),
              (std::vector<std::string>{"0", "2", "3", "4", "6"}));
    EXPECT_EQ(field(modules, &api::NodeRecord::displayName),
              (std::vector<std::string>{"TV PX-80 Controller", "TV DI-16 Digital Input",
                                        "TV AO-8 Analog Output", "TV EB-210 Ethernet Bridge",
                                        "TV DO-16 Digital Output"}));
    for (const auto& module : modules) {
        EXPECT_EQ(module.type, DTL_NODE_TYPE_DEVICE);
        EXPECT_EQ(module.portLabel, "Backplane");
    }
    EXPECT_EQ(modules[0].serialNumber, 0x40A20001u);
    EXPECT_EQ(modules[0].hardwareId, "04B7-000E-0062");
    EXPECT_EQ(modules[3].flags, DTL_NODE_HAS_CHILDREN);
    EXPECT_EQ(
        field(children("ENIP-1\\127.10.0.5\\Backplane\\0", false), &api::NodeRecord::displayName),
        std::vector<std::string>{"Backplane"});

    // The I/O adapter's own chassis; the drive, which does not route, has its one port.
    EXPECT_EQ(field(children("ENIP-1\\127.10.0.20\\Backplane"), &api::NodeRecord::address),
              (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(field(children("ENIP-1\\127.10.0.10"), &api::NodeRecord::displayName),
              std::vector<std::string>{"A"});
}

TEST_F(BrowseTest, DevicesBehindAPortAreReadThroughTheRoute) {
    makeDriverFromDevsim([](nlohmann::json& entry) {
        // One more device that is not there, and a path through a slot nothing answers in.
        auto& behind = entry["hosts"][0]["behind"];
        behind["Backplane\\4\\A"].push_back("192.168.1.99");
        behind["Backplane\\9\\B"] = {"192.168.5.5"};
    });
    children("ENIP-1");
    auto ports = children("ENIP-1\\127.10.0.5\\Backplane\\4", false);
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_EQ(ports[1].type, DTL_NODE_TYPE_PORT);
    EXPECT_EQ(ports[1].displayName, "A");
    EXPECT_EQ(ports[1].address, "2");
    EXPECT_EQ(ports[1].icon, "ethernet");

    auto behind = children("ENIP-1\\127.10.0.5\\Backplane\\4\\A", false);
    EXPECT_EQ(
        field(behind, &api::NodeRecord::address),
        (std::vector<std::string>{"192.168.1.20", "192.168.1.21", "192.168.1.30", "192.168.1.99"}));
    EXPECT_EQ(field(behind, &api::NodeRecord::displayName),
              (std::vector<std::string>{"Arvik VF-7 Drive", "Arvik VF-7 Drive",
                                        "Nordvik IO-Link Master 8", "192.168.1.99"}));
    EXPECT_EQ(behind[0].path, "WS!ENIP-1\\127.10.0.5\\Backplane\\4\\A\\192.168.1.20");
    EXPECT_EQ(behind[0].portLabel, "A");
    EXPECT_EQ(behind[3].hardwareId, "");

    // As configured, though slot 9 is empty.
    auto modules = children("ENIP-1\\127.10.0.5\\Backplane", false);
    auto* slot9 = find(modules, "WS!ENIP-1\\127.10.0.5\\Backplane\\9");
    ASSERT_NE(slot9, nullptr);
    EXPECT_EQ(slot9->displayName, "9");
    EXPECT_EQ(slot9->flags, DTL_NODE_HAS_CHILDREN);
    auto deep = children("ENIP-1\\127.10.0.5\\Backplane\\9\\B", false);
    EXPECT_EQ(field(deep, &api::NodeRecord::displayName), std::vector<std::string>{"192.168.5.5"});
}

TEST_F(BrowseTest, WithoutBrowseTheFirstCallRetriesWhileDiscoveryRuns) {
    makeDriverFromDevsim();
    std::vector<api::NodeRecord> nodes;
    EXPECT_EQ(driver_->children("ENIP-1", false, kWait, nodes), DTL_E_RETRY);
    auto deadline = Clock::now() + milliseconds(kWait);
    int32_t status = DTL_E_RETRY;
    while (status == DTL_E_RETRY && Clock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(5));
        status = driver_->children("ENIP-1", false, kWait, nodes);
    }
    EXPECT_EQ(status, DTL_SUCCESS);
    EXPECT_EQ(nodes.size(), 9u);
}

TEST_F(BrowseTest, PathsNotInTheTreeAreUnknown) {
    makeDriverFromDevsim();
    std::vector<api::NodeRecord> nodes;
    EXPECT_EQ(driver_->children("ENIP-1\\127.10.0.5", true, kWait, nodes), DTL_E_UNKNOWN_PATH)
        << "nothing is known before a discovery";
    EXPECT_EQ(driver_->children("ENIP-1", true, kWait, nodes), DTL_SUCCESS);
    EXPECT_EQ(driver_->children("ENIP-1\\127.10.0.77", true, kWait, nodes), DTL_E_UNKNOWN_PATH);
    EXPECT_EQ(driver_->children("ENIP-1\\127.10.0.5\\Backplane\\7", true, kWait, nodes),
              DTL_E_UNKNOWN_PATH);
    EXPECT_EQ(driver_->children("ENIP-1\\127.10.0.5\\B", false, kWait, nodes), DTL_E_UNKNOWN_PATH);
}

struct NodePath {
    const char* name;
    const char* path;
    int32_t status;
};

class NodePathTest : public BrowseTest, public ::testing::WithParamInterface<NodePath> {};

// An address record's route, asked for first thing: a path below a device names a node of its
// scanned tree (the driver discovers and scans first), as a SIM driver's path must; the device
// itself is dialled whether found or not.
TEST_P(NodePathTest, BrowsePathBelowADeviceMustNameANode) {
    makeDriverFromDevsim();
    const NodePath& p = GetParam();
    Bytes route{0xEE};
    EXPECT_EQ(driver_->resolve(p.path, route), p.status);
    if (p.status == DTL_SUCCESS) {
        EXPECT_EQ(route, cipRoute(p.path));
    }
    EXPECT_EQ(driver_->resolve(p.path, route), p.status) << "once the tree is known";
}

INSTANTIATE_TEST_SUITE_P(
    Plant, NodePathTest,
    ::testing::Values(
        NodePath{"Device", "ENIP-1\\127.10.0.10", DTL_SUCCESS},
        NodePath{"DeviceNotFound", "ENIP-1\\127.10.0.77", DTL_SUCCESS},
        NodePath{"ProbedModule", "ENIP-1\\127.10.0.5\\Backplane\\2", DTL_SUCCESS},
        NodePath{"Backplane", "ENIP-1\\127.10.0.5\\Backplane", DTL_SUCCESS},
        NodePath{"ConfiguredBehind", "ENIP-1\\127.10.0.5\\Backplane\\4\\A\\192.168.1.20",
                 DTL_SUCCESS},
        NodePath{"NoBackplane", "ENIP-1\\127.10.0.10\\Backplane\\0", DTL_E_UNKNOWN_PATH},
        NodePath{"NoBackplanePort", "ENIP-1\\127.10.0.10\\Backplane", DTL_E_UNKNOWN_PATH},
        NodePath{"EmptySlot", "ENIP-1\\127.10.0.5\\Backplane\\9", DTL_E_UNKNOWN_PATH},
        NodePath{"NotBehind", "ENIP-1\\127.10.0.5\\Backplane\\4\\A\\192.168.1.99",
                 DTL_E_UNKNOWN_PATH},
        NodePath{"NoSuchPort", "ENIP-1\\127.10.0.5\\5\\1", DTL_E_UNKNOWN_PATH},
        NodePath{"BelowADeviceNotFound", "ENIP-1\\127.10.0.77\\Backplane\\0", DTL_E_UNKNOWN_PATH}),
    [](const auto& param) { return std::string(param.param.name); });

// Behind a slot where nothing answers, as configured: the node is there, so the request goes
// and the bridge's own answer comes back.
TEST_F(BrowseTest, ConfiguredDeviceBehindAnEmptySlotIsAsked) {
    makeDriverFromDevsim([](nlohmann::json& entry) {
        entry["hosts"][0]["behind"]["Backplane\\9\\B"] = {"192.168.5.5"};
    });
    auto r = identityOf("ENIP-1\\127.10.0.5\\Backplane\\9\\B\\192.168.5.5");
    EXPECT_EQ(r.status, 0x401u);
}

TEST_F(BrowseTest, DiscoveryWaitsForItsWindowWhenAHostIsSilent) {
    enip::ScopedDriverClock clock;
    VeskWrapper::testing::FrozenHost silent("127.10.0.77", devsim_.port());  // asked last
    ASSERT_TRUE(silent.ok());
    makeDriverFromDevsim([](nlohmann::json& entry) {
        entry["hosts"].push_back("127.10.0.77");
        entry["discoveryMs"] = 150;
    });
    auto nodes =
        discoverOverItsWindow(clock, milliseconds(150), devsim_.port(), askedAndAnswered(silent));
    EXPECT_EQ(nodes.size(), 9u + 1) << "the silent host is listed as unanswered";
}

// Hosts configured by their own address that do not answer the discovery are listed where
// the devices are, in address order, typed unanswered, with nothing below them and nothing
// dialled; members of a range that do not answer are not listed.
TEST_F(BrowseTest, ConfiguredHostsThatDoNotAnswerAreListedAsUnanswered) {
    enip::ScopedDriverClock clock;
    VeskWrapper::testing::FrozenHost frozen("127.10.0.77", devsim_.port());
    VeskWrapper::testing::FrozenHost last("127.10.1.3", devsim_.port());  // asked last
    ASSERT_TRUE(frozen.ok());
    ASSERT_TRUE(last.ok());
    makeDriverFromDevsim([](nlohmann::json& entry) {
        entry["hosts"].push_back("127.10.0.77");    // frozen: open, never answers
        entry["hosts"].push_back("127.10.0.3");     // nothing listens
        entry["hosts"].push_back("127.10.0.3");     // given twice, listed once
        entry["hosts"].push_back("127.10.1.0/30");  // nothing listens on any of them
        entry["discoveryMs"] = 100;
    });
    auto devices =
        discoverOverItsWindow(clock, milliseconds(100), devsim_.port(), askedAndAnswered(last));
    EXPECT_EQ(field(devices, &api::NodeRecord::address),
              (std::vector<std::string>{"127.10.0.3", "127.10.0.5", "127.10.0.10", "127.10.0.11",
                                        "127.10.0.20", "127.10.0.21", "127.10.0.30", "127.10.0.31",
                                        "127.10.0.32", "127.10.0.40", "127.10.0.77"}));
    ASSERT_EQ(devices.size(), 11u);
    for (const auto* silent : {&devices.front(), &devices.back()}) {
        SCOPED_TRACE(silent->address);
        EXPECT_EQ(silent->type, DTL_NODE_TYPE_UNANSWERED);
        EXPECT_EQ(silent->path, "WS!ENIP-1\\" + silent->address);
        EXPECT_EQ(silent->displayName, silent->address);
        EXPECT_EQ(silent->catalog, "");
        EXPECT_EQ(silent->hardwareId, "");
        EXPECT_EQ(silent->icon, "unanswered");
        EXPECT_EQ(silent->flags, 0u);
        EXPECT_NE(silent->oid, 0u);
        EXPECT_TRUE(children("ENIP-1\\" + silent->address, true).empty());
    }
    EXPECT_EQ(devices[1].type, DTL_NODE_TYPE_DEVICE);
    EXPECT_GE(frozen.datagrams(), 1) << "the frozen host was asked";
    EXPECT_EQ(frozen.connections(), 0) << "browsing an unanswered host dials nothing";

    uint32_t found = 0;
    ASSERT_EQ(driver_->explore("ENIP-1\\127.10.0.77", kWait, found), DTL_SUCCESS);
    EXPECT_EQ(found, 0u);
    EXPECT_EQ(frozen.connections(), 0);
}

TEST_F(BrowseTest, RangeOfHostsFindsTheServedOnes) {
    enip::ScopedDriverClock clock;
    VeskWrapper::testing::FrozenHost last("127.10.0.255", devsim_.port());  // asked last
    ASSERT_TRUE(last.ok());
    makeDriverFromDevsim([](nlohmann::json& entry) {
        entry["hosts"] = {"127.10.0.0/24"};
        entry["discoveryMs"] = 100;
    });
    EXPECT_EQ(
        discoverOverItsWindow(clock, milliseconds(100), devsim_.port(), askedAndAnswered(last))
            .size(),
        9u);
}

TEST_F(BrowseTest, ExploreCountsEveryNodeBelow) {
    makeDriverFromDevsim();
    uint32_t found = 0;
    ASSERT_EQ(driver_->explore("ENIP-1", kWait, found), DTL_SUCCESS);
    // 9 devices with their port A, two I/O adapters with a port B leading nowhere; the
    // bridge's backplane with 5 modules and their ports, port A of slot 4 with 3 devices and
    // theirs; the I/O adapter's backplane with 2 modules and theirs.
    EXPECT_EQ(found, 9u * 2 + 2 + (1 + 5 * 2 + 1 + 3 * 2) + (1 + 2 * 2));
    ASSERT_EQ(driver_->explore("ENIP-1\\127.10.0.5\\Backplane", kWait, found), DTL_SUCCESS);
    EXPECT_EQ(found, 5u * 2 + 1 + 3 * 2);
    EXPECT_EQ(driver_->explore("ENIP-1\\127.99.0.1", kWait, found), DTL_E_UNKNOWN_PATH);
}

// A device's scan is reused for the discovery window after it ended, on the held clock: not
// a request to the device within it; once it has passed, a new scan, whose nodes keep their
// OIDs. A new discovery (asking the devices again) keeps them too.
TEST_F(BrowseTest, RescanKeepsTheNodesOids) {
    enip::ScopedDriverClock clock;
    makeDriverFromDevsim([](nlohmann::json& entry) { entry["discoveryMs"] = 1000; });
    constexpr uint32_t kBridge = 0x7F0A0005;  // 127.10.0.5
    auto asked = [&] { return devsimReceived(kBridge, enip::command::kSendRRData); };
    auto devices = children("ENIP-1");
    int discovered = devsimReceived(kBridge, enip::command::kListIdentity);
    int scanned = asked();
    EXPECT_EQ(discovered, 1);
    EXPECT_GT(scanned, 0);

    auto before = children("ENIP-1\\127.10.0.5\\Backplane", false);
    clock.advance(milliseconds(999));
    EXPECT_EQ(children("ENIP-1\\127.10.0.5\\Backplane", true).size(), before.size());
    EXPECT_EQ(asked(), scanned) << "scanned again within the window";
    clock.advance(milliseconds(1));
    auto after = children("ENIP-1\\127.10.0.5\\Backplane", true);
    EXPECT_GT(asked(), scanned) << "not scanned again once the window had passed";
    ASSERT_EQ(before.size(), after.size());
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(before[i].oid, after[i].oid) << before[i].path;
    }

    auto again = children("ENIP-1");
    EXPECT_EQ(devsimReceived(kBridge, enip::command::kListIdentity), discovered + 1);
    ASSERT_EQ(again.size(), devices.size());
    for (size_t i = 0; i < devices.size(); ++i) {
        EXPECT_EQ(devices[i].oid, again[i].oid) << devices[i].path;
    }
}

TEST_F(BrowseTest, ChildrenFromACompletionDoesNotWait) {
    makeDriverFromDevsim();
    // A completion function that browses: on the I/O thread, which must not wait for itself.
    std::atomic<int32_t> status{-1};
    std::atomic<bool> quick{false};
    std::atomic<bool> ran{false};
    auto* driver = driver_.get();
    CompletionLog::instance().setHook([&, driver](uint32_t) {
        std::vector<api::NodeRecord> nodes;
        auto start = Clock::now();
        status = driver->children("ENIP-1", true, kWait, nodes);
        quick = Clock::now() - start < milliseconds(1000);
        ran = true;
    });
    auto r = identityOf("ENIP-1\\127.10.0.10");
    auto deadline = Clock::now() + milliseconds(kWait);
    while (!ran && Clock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(1));
    }
    CompletionLog::instance().setHook({});
    EXPECT_EQ(r.status, 0u);
    ASSERT_TRUE(ran);
    EXPECT_EQ(status, DTL_E_RETRY);
    EXPECT_TRUE(quick);
    EXPECT_EQ(children("ENIP-1").size(), 9u) << "the discovery it started went on";
}

}  // namespace
