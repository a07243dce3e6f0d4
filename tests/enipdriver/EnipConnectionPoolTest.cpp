// The driver's bounded set of open connections against devsim: never more sockets than the
// bound, the idle one used longest ago closed first, a busy one never, and a connection that
// gets no socket (the bound taken by busy ones, or no descriptor left in the process) failing
// its requests with 36 and its own reason instead of the device's time-out.
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <set>

#include <nlohmann/json.hpp>

#include "EnipTestSupport.h"
#include "TestEnvironment.h"
#include "enip/ConnectionPool.h"
#include "enip/DriverClock.h"

namespace eniptest {
namespace {

constexpr int kDevices = 4;

// Device n (1 to kDevices) at 10.20.0.n, served at 127.20.0.n; `delayedMs` delays the replies
// of device 1.
std::string network(uint32_t delayedMs) {
    nlohmann::json devices = nlohmann::json::array();
    for (int n = 1; n <= kDevices; ++n) {
        nlohmann::json device = {{"address", "10.20.0." + std::to_string(n)},
                                 {"identity",
                                  {{{"vendorId", 1207},
                                    {"deviceType", 12},
                                    {"productCode", 120},
                                    {"revision", {3, 1}},
                                    {"status", "0x0034"},
                                    {"serialNumber", n},
                                    {"productName", "Pool Device " + std::to_string(n)}}}}};
        if (n == 1 && delayedMs > 0) {
            device["behaviour"] = {{"delayMs", delayedMs}};
        }
        devices.push_back(device);
    }
    return nlohmann::json{{"name", "Pool"}, {"devices", devices}}.dump();
}

uint32_t served(int n) {
    return 0x7F140000u | static_cast<uint32_t>(n);  // 127.20.0.n
}

// This process's TCP sockets over IPv4 (the driver's connections: the test has no others), by
// their peers (host order), 0 for one still connecting.
std::multiset<uint32_t> tcpPeers() {
    std::multiset<uint32_t> peers;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        int fd = std::stoi(entry.path().filename().string());
        int domain = 0;
        int type = 0;
        socklen_t size = sizeof domain;
        if (getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &size) != 0 || domain != AF_INET ||
            getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) != 0 || type != SOCK_STREAM) {
            continue;
        }
        sockaddr_in peer{};
        socklen_t peerSize = sizeof peer;
        bool connected = getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) == 0;
        peers.insert(connected ? ntohl(peer.sin_addr.s_addr) : 0);
    }
    return peers;
}

// Only a soft limit is lowered, so that it can be restored.
class LowerOpenFileLimit {
public:
    explicit LowerOpenFileLimit(rlim_t soft) {
        EXPECT_EQ(getrlimit(RLIMIT_NOFILE, &saved_), 0);
        rlimit lowered = saved_;
        lowered.rlim_cur = soft;
        EXPECT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    }
    ~LowerOpenFileLimit() { setrlimit(RLIMIT_NOFILE, &saved_); }

private:
    rlimit saved_{};
};

class ConnectionPoolTest : public DriverTest {
protected:
    void TearDown() override {
        DriverTest::TearDown();
        testenv::unsetVariable("DTL_TORVE_LOG");
        std::error_code ignored;
        std::filesystem::remove_all(scratch_, ignored);
    }

    void serve(uint32_t delayedMs = 0) {
        scratch_ = testenv::makeTempDirectory("enip-pool-");
        ASSERT_FALSE(scratch_.empty());
        std::ofstream(scratch_ / "pool.json") << network(delayedMs);
        ASSERT_TRUE(startDevsim({(scratch_ / "pool.json").string()}));
    }
    // The driver of devsim's configuration, with "maxConnections" when `maxConnections` > 0.
    void makePoolDriver(uint32_t maxConnections) {
        auto entry = nlohmann::json::parse(devsim_.configJson()).at("drivers").at(0);
        if (maxConnections > 0) {
            entry["maxConnections"] = maxConnections;
        }
        makeDriver(readConfig(entry.dump()));
    }
    std::string device(int n) { return "ENIP-1\\127.20.0." + std::to_string(n); }
    std::multiset<uint32_t> peers() { return tcpPeers(); }
    // The identity request to device n, not waited for.
    uint32_t submitIdentity(int n, uint32_t timeoutMs) {
        return submit(route(device(n)), model::service::kGetAttributesAll,
                      model::logicalPath(model::classId::kIdentity, 1), timeoutMs);
    }
    // On the held clock, request `id` (its time-out `timeoutMs`) not completed a moment
    // before its time-out has passed, and completed when it has.
    Result completedAtItsTimeout(enip::ScopedDriverClock& clock, uint32_t id, uint32_t timeoutMs) {
        clock.advance(milliseconds(0));  // the request and its timer are with the connection
        clock.advance(milliseconds(timeoutMs - 1));
        EXPECT_FALSE(CompletionLog::instance().result(id).completed) << "before its time-out";
        clock.advance(milliseconds(1));
        auto r = CompletionLog::instance().result(id);
        EXPECT_TRUE(r.completed) << "not at its time-out";
        return r;
    }

    std::filesystem::path scratch_;
};

TEST_F(ConnectionPoolTest, TheIdleConnectionUsedLongestAgoIsClosedFirst) {
    serve();
    makePoolDriver(2);
    EXPECT_EQ(identityOf(device(1)).status, DTL_SUCCESS);
    EXPECT_EQ(identityOf(device(2)).status, DTL_SUCCESS);
    EXPECT_EQ(identityOf(device(1)).status, DTL_SUCCESS);
    EXPECT_EQ(peers(), (std::multiset<uint32_t>{served(1), served(2)}));
    EXPECT_EQ(identityOf(device(3)).status, DTL_SUCCESS);
    EXPECT_EQ(peers(), (std::multiset<uint32_t>{served(1), served(3)}));
    EXPECT_EQ(identityOf(device(4)).status, DTL_SUCCESS);
    EXPECT_EQ(peers(), (std::multiset<uint32_t>{served(3), served(4)}));
    // Closed ones are dialled again on demand.
    EXPECT_EQ(identityOf(device(1)).status, DTL_SUCCESS);
    EXPECT_EQ(peers(), (std::multiset<uint32_t>{served(1), served(4)}));
}

TEST_F(ConnectionPoolTest, ManyRequestsToMoreDevicesThanTheBoundAllSucceedWithinIt) {
    serve();
    makePoolDriver(2);
    // On the I/O thread, after each completion: what is open then. Shared, since the hook of
    // the last completion may still run when the test has seen it.
    auto mostOpen = std::make_shared<std::atomic<size_t>>(0);
    CompletionLog::instance().setHook([mostOpen](uint32_t) {
        size_t open = tcpPeers().size();
        size_t most = *mostOpen;
        while (open > most && !mostOpen->compare_exchange_weak(most, open)) {
        }
    });
    std::vector<uint32_t> ids;
    for (int round = 0; round < 10; ++round) {
        for (int n = 1; n <= kDevices; ++n) {
            // Time enough for every round on a busy machine: the bound is what is checked.
            ids.push_back(submitIdentity(n, 20000));
        }
    }
    for (uint32_t id : ids) {
        auto result = CompletionLog::instance().wait(id);
        EXPECT_TRUE(result.completed);
        EXPECT_EQ(result.status, DTL_SUCCESS);
        EXPECT_EQ(result.completions, 1);
    }
    CompletionLog::instance().setHook(nullptr);
    EXPECT_GE(*mostOpen, 1u);
    EXPECT_LE(*mostOpen, 2u);
}

TEST_F(ConnectionPoolTest, ABusyConnectionIsNeverClosedAndTheOneWaitingSaysWhy) {
    enip::ScopedDriverClock clock;
    serve(300);
    makePoolDriver(1);
    testenv::setVariable("DTL_TORVE_LOG", "stderr");
    ::testing::internal::CaptureStderr();
    uint32_t slow = submitIdentity(1, 2000);
    // Its session made (its reply is delayed): the one connection is taken.
    for (int i = 0; i < 400 && peers() != std::multiset<uint32_t>{served(1)}; ++i) {
        std::this_thread::sleep_for(milliseconds(5));
    }
    ASSERT_EQ(peers(), (std::multiset<uint32_t>{served(1)}));
    // The reply to the first comes 300 ms later in real time, long after this one's time-out
    // on the held clock.
    auto waiting = completedAtItsTimeout(clock, submitIdentity(2, 100), 100);
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(waiting.status, DTL_E_CONNECTION_FAILED);
    EXPECT_NE(log.find("ENIP 127.20.0.2:" + std::to_string(devsim_.port()) +
                       ": no connection within the request's time-out: all 1 connections of "
                       "the driver busy with requests (maxConnections)"),
              std::string::npos)
        << log;
    EXPECT_EQ(CompletionLog::instance().wait(slow).status, DTL_SUCCESS);
    // No back-off: the device was never asked.
    EXPECT_EQ(identityOf(device(2)).status, DTL_SUCCESS);
    EXPECT_EQ(peers(), (std::multiset<uint32_t>{served(2)}));
}

TEST_F(ConnectionPoolTest, WithoutAFreeDescriptorRequestsFailWithTheirOwnReasonThenWorkAgain) {
#ifdef UBSAN_NEEDS_DESCRIPTORS
    GTEST_SKIP() << "UBSan's vptr check fails falsely without a free descriptor";
#endif
    enip::ScopedDriverClock clock;
    serve();
    makePoolDriver(0);
    testenv::setVariable("DTL_TORVE_LOG", "stderr");
    ::testing::internal::CaptureStderr();
    Result starved;
    {
        // The lowest descriptor free is the first that a socket would get.
        int lowestFree = dup(0);
        ASSERT_GE(lowestFree, 0);
        close(lowestFree);
        LowerOpenFileLimit limit(static_cast<rlim_t>(lowestFree));
        // Meanwhile the pool tries again every kDescriptorRetry.
        starved = completedAtItsTimeout(clock, submitIdentity(1, 100), 100);
    }
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(starved.status, DTL_E_CONNECTION_FAILED);
    EXPECT_NE(log.find("ENIP 127.20.0.1:" + std::to_string(devsim_.port()) +
                       ": no connection within the request's time-out: no file descriptor free "
                       "for its socket (the process's limit of open files)"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("connect:"), std::string::npos) << log;
    // The pool tries again after kDescriptorRetry, now with descriptors free.
    uint32_t id = submitIdentity(1, 2000);
    clock.advance(enip::ConnectionPool::kDescriptorRetry);
    EXPECT_EQ(CompletionLog::instance().wait(id).status, DTL_SUCCESS);
}

}  // namespace
}  // namespace eniptest
