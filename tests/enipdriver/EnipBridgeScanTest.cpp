// The devices behind bridges found through the bridges, with the driver configured with the
// top-level addresses alone: networks behind networks, each scanned once per walk of the tree,
// and bridges that time out, refuse to route, have too large a network or lead back to the
// driver's own network.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "EnipTestSupport.h"
#include "Tshark.h"
#include "enip/DriverClock.h"
#include "enip/ScanRequests.h"

using namespace eniptest;

namespace {

constexpr uint32_t kWait = 10000;
constexpr uint8_t kUnconnectedSend = 0x52;

std::string identity(int serial, const std::string& name) {
    return R"("identity": [{"vendorId": 7, "deviceType": 12, "productCode": 9, "revision": [1, 0],
               "serialNumber": )" +
           std::to_string(serial) + R"(, "productName": ")" + name + R"("}])";
}

// A device at `address` with a port 3 "Net <n>" to a network holding `devices`, and `extra`
// fields.
std::string bridge(const std::string& address, int serial, const std::string& portAddress,
                   const std::vector<std::string>& devices, const std::string& extra = "") {
    std::string list;
    for (const auto& d : devices) {
        list += (list.empty() ? "" : ", ") + d;
    }
    return R"({"address": ")" + address + R"(", )" + identity(serial, "Bridge " + address) + extra +
           R"(, "ports": [{"number": 3, "label": "Net )" + std::to_string(serial) +
           R"(", "address": ")" + portAddress + R"(", "network": {"devices": [)" + list + "]}}]}";
}

std::string leaf(const std::string& address, int serial) {
    return R"({"address": ")" + address + R"(", )" + identity(serial, "Drive " + address) + "}";
}

class BridgeScanTest : public DriverTest {
protected:
    static void SetUpTestSuite() {
        // The diagnostic channel, read by the tests; set before any driver thread runs.
        log_ = (std::filesystem::temp_directory_path() /
                ("enip_bridge_scan_" + std::to_string(::getpid()) + ".log"))
                   .string();
        ::setenv("DTL_TORVE_LOG", log_.c_str(), 1);
    }
    static void TearDownTestSuite() {
        ::unsetenv("DTL_TORVE_LOG");
        std::filesystem::remove(log_);
    }

    // devsim serving `devices`, capturing (devsimReceived()); the driver with the top-level
    // addresses only, its entry changed by `edit`.
    void serve(const std::vector<std::string>& devices,
               const std::function<void(nlohmann::json&)>& edit = {}) {
        std::string list;
        for (const auto& d : devices) {
            list += (list.empty() ? "" : ", ") + d;
        }
        description_ = std::filesystem::temp_directory_path() /
                       ("enip_bridges_" + std::to_string(::getpid()) + ".json");
        std::ofstream(description_) << R"({"name": "Bridges", "devices": [)" + list + "]}";
        ASSERT_TRUE(startCapturingDevsim({description_.string()}));
        auto config = nlohmann::json::parse(devsim_.configJson());
        auto& entry = config["drivers"][0];
        for (auto& host : entry["hosts"]) {
            if (host.is_object()) {
                host = host["address"];
            }
        }
        if (edit) {
            edit(entry);
        }
        makeDriver(readConfig(entry.dump()));
    }
    void TearDown() override {
        DriverTest::TearDown();
        std::filesystem::remove(description_);
    }

    // Every node below `path`, browsed as a walk does (browse 1 on each), by path.
    void walk(const std::string& path, std::map<std::string, api::NodeRecord>& nodes) {
        std::vector<api::NodeRecord> children;
        ASSERT_EQ(driver_->children(path, true, kWait, children), DTL_SUCCESS) << path;
        for (const auto& child : children) {
            nodes[child.path] = child;
            walk(child.path.substr(child.path.find('!') + 1), nodes);
        }
    }
    std::set<std::string> devicesBelow(const std::string& path) {
        std::map<std::string, api::NodeRecord> nodes;
        walk(path, nodes);
        std::set<std::string> devices;
        for (const auto& [at, node] : nodes) {
            if (node.type == DTL_NODE_TYPE_DEVICE) {
                devices.insert(at.substr(at.find('!') + 1));
            }
        }
        return devices;
    }
    std::string diagnostics() const {
        std::ifstream in(log_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    static std::string log_;
    std::filesystem::path description_;
};

std::string BridgeScanTest::log_;

TEST_F(BridgeScanTest, NetworksBehindNetworksAreFoundEachScannedOncePerWalk) {
    // 10.50.0.5 -> Net 1 (192.168.10/24): two drives and a bridge -> Net 2 (192.168.20/24): a
    // drive and a bridge -> Net 3 (192.168.30/24): two drives. And a plain top-level drive.
    std::string level3 = bridge("192.168.20.12", 3, "192.168.30.1",
                                {leaf("192.168.30.10", 31), leaf("192.168.30.254", 32)});
    std::string level2 =
        bridge("192.168.10.12", 2, "192.168.20.1", {leaf("192.168.20.10", 21), level3});
    std::string top = bridge("10.50.0.5", 1, "192.168.10.1",
                             {leaf("192.168.10.10", 11), leaf("192.168.10.11", 12), level2});
    // A walk relies on the window (from the end of a scan) to scan each device once: on the
    // held clock it walks within it however long it takes.
    enip::ScopedDriverClock clock;
    serve({top, leaf("10.50.0.9", 9)});

    const std::string b = "ENIP-1\\127.50.0.5";
    const std::string n1 = b + "\\Net 1\\";
    const std::string n2 = n1 + "192.168.10.12\\Net 2\\";
    const std::string n3 = n2 + "192.168.20.12\\Net 3\\";
    EXPECT_EQ(
        devicesBelow("ENIP-1"),
        (std::set<std::string>{b, "ENIP-1\\127.50.0.9", n1 + "192.168.10.10", n1 + "192.168.10.11",
                               n1 + "192.168.10.12", n2 + "192.168.20.10", n2 + "192.168.20.12",
                               n3 + "192.168.30.10", n3 + "192.168.30.254"}));
    // Read through the routes the tree names.
    auto deep = identityOf(n3 + "192.168.30.254");
    EXPECT_EQ(deep.status, DTL_SUCCESS);

    if (!VeskWrapper::testing::tsharkInstalled()) {
        GTEST_SKIP() << "tshark is not installed: scans not counted";
    }
    // Each network's addresses asked once per walk.
    bool failed = false;
    auto lines = VeskWrapper::testing::tsharkFields(
        devsimCapture_.string(), {"cip.linkaddress.string"}, devsim_.port(),
        std::filesystem::temp_directory_path().string(), failed);
    ASSERT_FALSE(failed);
    // An address where no device is appears only as the last hop of requests to it (several
    // requests may share a packet).
    std::map<std::string, int> asked;
    for (const auto& line : lines) {
        std::stringstream fields(line);
        for (std::string address; std::getline(fields, address, ',');) {
            asked[address]++;
        }
    }
    for (const char* address : {"192.168.10.99", "192.168.20.99", "192.168.30.99"}) {
        EXPECT_EQ(asked[address], 1) << address;
    }
}

TEST_F(BridgeScanTest, FaultyBridgesAreListedWithoutChildrenAndSaySo) {
    std::string refuses = R"({"address": "10.60.0.2", )" + identity(2, "Refuses") +
                          R"(, "requests": [{"service": 82, "path": "20 06 24 01",
          "error": {"status": 8}}],
        "ports": [{"number": 3, "label": "B", "address": "192.168.62.1", "network": {"devices": [)" +
                          leaf("192.168.62.9", 62) + "]}}]}";
    std::string wide = R"({"address": "10.60.0.3", )" + identity(3, "Wide") +
                       R"(, "ports": [{"number": 3, "label": "B", "address": "172.16.0.1",
          "tcpip": {"mask": "255.0.0.0"}, "network": {"devices": [)" +
                       leaf("172.16.0.9", 63) + "]}}]}";
    // Its module's network holds the address the driver dials it by.
    std::string loops = R"({"address": "10.60.0.4", )" + identity(4, "Loops") +
                        R"(, "ports": [{"number": 1, "label": "Backplane", "slot": 0,
          "backplane": {"modules": [{"slot": 1, )" +
                        identity(5, "Module") + R"(, "ports": [{"number": 2, "label": "A",
            "address": "127.60.0.1", "network": {"devices": [)" +
                        leaf("127.60.0.4", 64) + "]}}]}]}}]}";
    serve({refuses, wide, loops});

    EXPECT_EQ(devicesBelow("ENIP-1"),
              (std::set<std::string>{"ENIP-1\\127.60.0.2", "ENIP-1\\127.60.0.3",
                                     "ENIP-1\\127.60.0.4", "ENIP-1\\127.60.0.4\\Backplane\\1"}));
    for (const char* port : {"ENIP-1\\127.60.0.2\\B", "ENIP-1\\127.60.0.3\\B",
                             "ENIP-1\\127.60.0.4\\Backplane\\1\\A"}) {
        std::vector<api::NodeRecord> children;
        EXPECT_EQ(driver_->children(port, false, kWait, children), DTL_SUCCESS) << port;
        EXPECT_TRUE(children.empty()) << port;
    }
    const std::string log = diagnostics();
    for (const char* line :
         {"ENIP ENIP-1 127.60.0.2\\B: network 192.168.62.0/24: the device refuses Unconnected "
          "Send (0x08)",
          "ENIP ENIP-1 127.60.0.3\\B: network 172.0.0.0/8 is larger than /24 (bridgeScanPrefix); "
          "not scanned",
          "ENIP ENIP-1 127.60.0.4\\Backplane\\1\\A: network 127.60.0.0/24 holds the driver's own "
          "first hop 127.60.0.4; not scanned"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line << "\nin:\n" << log;
    }
}

// Every routed request times out (a /29: one round of them). Alone on the driver, so that on
// the held clock no other request is in flight when the clock passes their time-out, once all
// five (the /29 but for the bridge's own address) are at the bridge; the scan reuse window is
// longer than that.
TEST_F(BridgeScanTest, BridgeWhoseRoutedRequestsTimeOutIsListedWithoutChildrenAndSaysSo) {
    std::string timesOut =
        R"({"address": "10.60.0.1", )" + identity(1, "Times out") +
        R"(, "requests": [{"service": 82, "path": "20 06 24 01", "noReply": true}],
        "ports": [{"number": 3, "label": "B", "address": "192.168.61.1", "tcpip":
          {"mask": "255.255.255.248"}, "network": {"devices": [)" +
        leaf("192.168.61.3", 61) + "]}}]}";
    enip::ScopedDriverClock clock;
    serve({timesOut}, [](nlohmann::json& entry) { entry["discoveryMs"] = 10000; });

    auto walk = std::async(std::launch::async, [this] { return devicesBelow("ENIP-1"); });
    auto deadline = Clock::now() + milliseconds(kWait);
    while (devsimReceivedService(0x7F3C0001, kUnconnectedSend) < 5 && Clock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(1));
    }
    EXPECT_EQ(devsimReceivedService(0x7F3C0001, kUnconnectedSend), 5);
    clock.advance(milliseconds(enip::ScanRequests::kTimeoutMs));
    EXPECT_EQ(walk.get(), std::set<std::string>{"ENIP-1\\127.60.0.1"});
    std::vector<api::NodeRecord> children;
    EXPECT_EQ(driver_->children("ENIP-1\\127.60.0.1\\B", false, kWait, children), DTL_SUCCESS);
    EXPECT_TRUE(children.empty());
    EXPECT_EQ(devsimReceivedService(0x7F3C0001, kUnconnectedSend), 5) << "scanned again";
    const std::string line =
        "ENIP ENIP-1 127.60.0.1\\B: network 192.168.61.0/29: no answer to any of 5 requests";
    EXPECT_NE(diagnostics().find(line), std::string::npos) << diagnostics();
}

TEST_F(BridgeScanTest, LargerNetworksOnlyWhenConfiguredAndTheScanCanBeTurnedOff) {
    std::string wide = R"({"address": "10.70.0.1", )" + identity(1, "Wide") +
                       R"(, "ports": [{"number": 3, "label": "B", "address": "172.20.0.1",
          "tcpip": {"mask": "255.255.252.0"}, "network": {"devices": [)" +
                       leaf("172.20.3.7", 71) + "]}}]}";
    std::string plain = bridge("10.70.0.2", 2, "192.168.72.1", {leaf("192.168.72.5", 72)});
    serve({wide, plain}, [](nlohmann::json& entry) {
        entry["bridgeScanPrefix"] = 22;
        entry["hosts"][1] = {{"address", entry["hosts"][1]}, {"bridgeScan", false}};
    });
    EXPECT_EQ(devicesBelow("ENIP-1"),
              (std::set<std::string>{"ENIP-1\\127.70.0.1", "ENIP-1\\127.70.0.2",
                                     "ENIP-1\\127.70.0.1\\B\\172.20.3.7"}));
}

}  // namespace
