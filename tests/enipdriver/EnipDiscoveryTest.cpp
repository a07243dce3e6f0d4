// Which ListIdentity answers a discovery takes: a device answers from the address and port it
// was asked at, so answers from another port, or from an address that was not asked while no
// broadcast was sent, are not devices. And discovery by broadcast, in a network namespace of
// the test's own so that the broadcast reaches no one else.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "EnipTestSupport.h"
#include "FrozenHost.h"
#include "enip/Discovery.h"
#include "wire/ListReplies.h"

using namespace eniptest;

namespace {

constexpr uint32_t kWait = 5000;

// A UDP socket bound to `address`:`port` (0: any free one); -1 when it cannot be bound.
int boundUdp(const char* address, uint16_t port, uint16_t& bound) {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &at.sin_addr);
    socklen_t size = sizeof at;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&at), size) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        return -1;
    }
    bound = ntohs(at.sin_port);
    return fd;
}

// A host at 127.0.0.1 that answers each ListIdentity first from its own address but another
// port, then from 127.0.0.2 (which was not asked) at the asked port, then, when `answers`, as
// itself. Each answer names its sender in the product name. One thread; stops with the object.
class ImpostorHost {
public:
    explicit ImpostorHost(bool answers) : answers_(answers) {
        // The asked port must be free at both addresses.
        for (int attempt = 0; attempt < 20 && other_ < 0; ++attempt) {
            closeAll();
            uint16_t ignored = 0;
            asked_ = boundUdp("127.0.0.1", 0, port_);
            otherPort_ = boundUdp("127.0.0.1", 0, ignored);
            other_ = asked_ < 0 ? -1 : boundUdp("127.0.0.2", port_, ignored);
        }
        EXPECT_GE(other_, 0) << "no port free at 127.0.0.1 and 127.0.0.2";
        thread_ = std::thread([this] { run(); });
    }
    ~ImpostorHost() {
        stop_ = true;
        thread_.join();
        closeAll();
    }
    uint16_t port() const { return port_; }
    // The answers it sent.
    int answered() const { return answered_; }

private:
    void closeAll() {
        for (int* fd : {&asked_, &otherPort_, &other_}) {
            if (*fd >= 0) {
                ::close(*fd);
            }
            *fd = -1;
        }
    }

    void run() {
        while (!stop_) {
            pollfd polled{asked_, POLLIN, 0};
            if (::poll(&polled, 1, 10) <= 0) {
                continue;
            }
            uint8_t datagram[1500];
            sockaddr_in from{};
            socklen_t size = sizeof from;
            ssize_t count = ::recvfrom(asked_, datagram, sizeof datagram, 0,
                                       reinterpret_cast<sockaddr*>(&from), &size);
            auto frame =
                count > 0 ? enip::parseFrame({datagram, static_cast<size_t>(count)}) : std::nullopt;
            if (!frame || frame->header.command != enip::command::kListIdentity) {
                continue;
            }
            answer(otherPort_, frame->header, from, "Other port");
            answer(other_, frame->header, from, "Other address");
            if (answers_) {
                answer(asked_, frame->header, from, "Asked");
            }
            answered_ += answers_ ? 3 : 2;
        }
    }

    static void answer(int fd, const enip::Header& request, const sockaddr_in& to,
                       const char* name) {
        enip::IdentityItem item;
        item.address = 0x7F000001;
        item.vendorId = 1207;
        item.productName = name;
        auto reply = enip::encodeFrame(request, enip::encodeListIdentityReply(item));
        ::sendto(fd, reply.data(), reply.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                 sizeof to);
    }

    const bool answers_;
    int asked_ = -1;
    int otherPort_ = -1;
    int other_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> answered_{0};
    std::thread thread_;
};

class ImpostorTest : public DriverTest, public ::testing::WithParamInterface<bool> {};

// On the held clock: the impostors' answers are read, and when the host does not answer as
// itself, the discovery ends at its window.
TEST_P(ImpostorTest, OnlyTheAskedAddressAndPortAnswerForTheDevice) {
    enip::ScopedDriverClock clock;
    ImpostorHost host(GetParam());
    makeDriver(readConfig(R"({"hosts": ["127.0.0.1"], "discoveryMs": 50, "port": )" +
                          std::to_string(host.port()) + "}"));
    std::vector<api::NodeRecord> devices;
    if (GetParam()) {
        EXPECT_EQ(driver_->children("ENIP-1", true, kWait, devices), DTL_SUCCESS);
    } else {
        devices = discoverOverItsWindow(clock, milliseconds(50), host.port(),
                                        [&] { return host.answered() == 2; });
    }
    std::vector<std::string> found;
    for (const auto& device : devices) {
        found.push_back(device.path + " " + device.icon + " " + device.displayName);
    }
    shutDown();  // before the host goes
    EXPECT_EQ(found,
              std::vector<std::string>{GetParam() ? "WS!ENIP-1\\127.0.0.1 device Asked"
                                                  : "WS!ENIP-1\\127.0.0.1 unanswered 127.0.0.1"});
}

INSTANTIATE_TEST_SUITE_P(Discovery, ImpostorTest, ::testing::Bool(),
                         [](const auto& param) { return param.param ? "Answers" : "Silent"; });

// Moves the calling thread into a network namespace of its own, where only its loopback
// interface is up; the threads and processes it starts meanwhile are in it too. The thread
// goes back when the object ends. The namespace has no name and ends with the last thread,
// process or socket in it, so nothing is left behind whatever becomes of the test, and
// parallel runs cannot meet in it.
class OwnNetwork {
public:
    // False, with the reason, when the namespace cannot be made (not root, a container that
    // forbids it).
    bool enter(std::string& why) {
        original_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        if (original_ < 0) {
            why =
                std::string("cannot open this thread's network namespace: ") + std::strerror(errno);
            return false;
        }
        if (::unshare(CLONE_NEWNET) != 0) {
            why = std::string("unshare(CLONE_NEWNET): ") + std::strerror(errno);
            return false;
        }
        entered_ = true;
        int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ifreq request{};
        std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
        bool up = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
        up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
        if (fd >= 0) {
            ::close(fd);
        }
        if (!up) {
            why = std::string("cannot bring lo up in the new namespace: ") + std::strerror(errno);
        }
        return up;
    }
    ~OwnNetwork() {
        if (entered_ && ::setns(original_, CLONE_NEWNET) != 0) {
            ADD_FAILURE() << "this thread stays in the test's namespace: " << std::strerror(errno);
        }
        if (original_ >= 0) {
            ::close(original_);
        }
    }

    // The names of the interfaces the thread sees.
    static std::vector<std::string> interfaces() {
        std::vector<std::string> names;
        if (auto* list = ::if_nameindex()) {
            for (auto* at = list; at->if_index != 0; ++at) {
                names.emplace_back(at->if_name);
            }
            ::if_freenameindex(list);
        }
        return names;
    }

private:
    int original_ = -1;
    bool entered_ = false;
};

class BroadcastTest : public DriverTest {
protected:
    void SetUp() override {
        std::string why;
        if (!network_.enter(why)) {
            GTEST_SKIP() << "broadcast discovery needs a network namespace of its own, and " << why;
        }
        ASSERT_EQ(OwnNetwork::interfaces(), std::vector<std::string>{"lo"})
            << "a packet could leave the namespace";
        ASSERT_TRUE(startCapturingDevsim({}));
    }
    // The driver and devsim end before the thread leaves the namespace.
    void TearDown() override {
        shutDown();
        devsim_.stop();
    }

    OwnNetwork network_;
};

// No host configured: the plant's devices are found by a broadcast to the top of lo's
// 127.0.0.0/8, each from its own address, and may then be dialled.
// On the held clock, the window passes once every device answered (each after a delay of its
// own, in real time): the longest delay a device may take, and the margin after it.
TEST_F(BroadcastTest, FindsTheDevicesThatWereNotAskedAndDialsThem) {
    enip::ScopedDriverClock clock;
    makeDriver(readConfig(R"({"hosts": [], "broadcast": "127.255.255.255", "discoveryMs": 50,
                              "port": )" +
                          std::to_string(devsim_.port()) + "}"));
    // Devices are asked to answer within three quarters of discoveryMs.
    enip::SenderContext asked{};
    enip::setMaxReplyDelay(asked, 50 / 4 * 3);
    auto window = milliseconds(enip::maxReplyDelayMs(asked) + enip::Discovery::kBroadcastMargin);
    constexpr uint32_t kBroadcast = 0x7FFFFFFF;
    auto devices = discoverOverItsWindow(clock, window, 0, [&] {
        return devsimReceived(kBroadcast, enip::command::kListIdentity) > 0 &&
               devsimSentDatagrams(enip::command::kListIdentity) >= 9;
    });
    ASSERT_EQ(devices.size(), 9u);
    std::vector<std::string> paths;
    for (const auto& device : devices) {
        paths.push_back(device.path);
    }
    std::vector<std::string> served;
    auto config = nlohmann::json::parse(devsim_.configJson());
    for (const auto& host : config.at("drivers")[0].at("hosts")) {
        served.push_back("WS!ENIP-1\\" + (host.is_string()
                                              ? host.get<std::string>()
                                              : host.at("address").get<std::string>()));
    }
    std::sort(paths.begin(), paths.end());
    std::sort(served.begin(), served.end());
    EXPECT_EQ(paths, served);
    EXPECT_EQ(identityOf("ENIP-1\\127.10.0.10").status, 0u) << "found by broadcast, not dialled";
    std::vector<api::NodeRecord> modules;
    EXPECT_EQ(driver_->children("ENIP-1\\127.10.0.5\\Backplane", false, kWait, modules),
              DTL_SUCCESS);
    EXPECT_FALSE(modules.empty()) << "the device found was not scanned";
}

// A range of 1,024 addresses with 100 devices in it, 60 of them side by side (their answers come
// together, within one burst of requests) and 40 spread over the rest: every device is found,
// each with its own identity, and nothing else is listed. On the held clock, the window passes
// once the last address was asked and every answer was read.
TEST_F(DriverTest, ARangeFindsEveryDeviceInItAndNoOther) {
    enip::ScopedDriverClock clock;
    std::vector<std::string> served;
    std::string devices;
    for (uint32_t n = 0; n < 100; ++n) {
        uint32_t host = n < 60 ? 1 + n : 100 + (n - 60) * 23;
        std::string last = std::to_string(host >> 8) + "." + std::to_string(host & 0xFF);
        served.push_back("127.78." + last + " " + std::to_string(n + 1));
        devices += std::string(n ? ", " : "") + R"({"address": "10.78.)" + last +
                   R"(", "identity": [{"vendorId": 1, "deviceType": 12, "productCode": 1,
                   "revision": [1, 1], "serialNumber": )" +
                   std::to_string(n + 1) + R"(, "productName": "Adapter"}]})";
    }
    auto file = std::filesystem::temp_directory_path() /
                ("enip_range_discovery_" + std::to_string(::getpid()) + ".json");
    std::ofstream(file) << R"({"devices": [)" + devices + "]}";
    bool started = startCapturingDevsim({file.string()});
    std::filesystem::remove(file);
    ASSERT_TRUE(started);
    VeskWrapper::testing::FrozenHost last("127.78.3.255", devsim_.port());
    ASSERT_TRUE(last.ok());
    makeDriver(readConfig(R"({"hosts": ["127.78.0.0/22"], "discoveryMs": 200, "port": )" +
                          std::to_string(devsim_.port()) + "}"));
    auto nodes = discoverOverItsWindow(clock, milliseconds(200), devsim_.port(), [&] {
        return last.datagrams() > 0 && devsimSentDatagrams(enip::command::kListIdentity) >= 100;
    });
    std::vector<std::string> found;
    for (const auto& node : nodes) {
        EXPECT_EQ(node.type, DTL_NODE_TYPE_DEVICE) << node.address;
        found.push_back(node.address + " " + std::to_string(node.serialNumber));
    }
    std::sort(found.begin(), found.end());
    std::sort(served.begin(), served.end());
    EXPECT_EQ(found, served);
}

}  // namespace
