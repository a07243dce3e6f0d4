// Devices that answer badly, slowly or not at all (networks/faults.json served by devsim):
// each request completes once, within its time-out, with the documented status, and the
// device is reached again afterwards.
#include <gtest/gtest.h>

#include <set>

#include "EnipTestSupport.h"

using namespace eniptest;

namespace {

constexpr uint32_t kTimeout = static_cast<uint32_t>(DTL_E_TIMEOUT);
constexpr uint32_t kFailed = static_cast<uint32_t>(DTL_E_CONNECTION_FAILED);
constexpr uint32_t kLost = static_cast<uint32_t>(DTL_E_CONNECTION_LOST);
constexpr uint32_t kProtocol = static_cast<uint32_t>(DTL_E_PROTOCOL);

class FaultsTest : public DriverTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(startDevsim({std::string(ENIP_TEST_NETWORKS) + "/faults.json"}));
        makeDriver(devsimConfig());
    }
    static std::string device(int n) { return "ENIP-1\\127.41.0." + std::to_string(n); }

    // An identity request, and how long it took to complete.
    Result timedIdentity(int n, uint32_t timeoutMs, milliseconds& took) {
        auto start = Clock::now();
        auto r = identityOf(device(n), timeoutMs);
        took = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
        return r;
    }
};

struct Fault {
    const char* name;
    int device;
    uint32_t timeoutMs;
    uint32_t status;
};

class FaultTest : public FaultsTest, public ::testing::WithParamInterface<Fault> {};

TEST_P(FaultTest, CompletesWithinItsTimeoutAndAgainNextTime) {
    const Fault& f = GetParam();
    // Time-outs are short where the fault needs one; otherwise the answer must come well
    // before it.
    auto bound = milliseconds(f.status == kTimeout ? f.timeoutMs + 500 : 1000);
    for (int attempt = 0; attempt < 2; ++attempt) {
        milliseconds took{};
        auto r = timedIdentity(f.device, f.timeoutMs, took);
        ASSERT_TRUE(r.completed) << attempt;
        EXPECT_EQ(r.completions, 1);
        EXPECT_EQ(r.status, f.status) << attempt;
        EXPECT_LT(took, bound) << attempt;
        if (f.status == kTimeout) {
            EXPECT_GE(took, milliseconds(f.timeoutMs)) << attempt;
        }
    }
    EXPECT_EQ(identityOf(device(1)).status, 0u) << "a healthy device suffered";
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultTest,
                         ::testing::Values(Fault{"GarbageReply", 2, 3000, kProtocol},
                                           Fault{"TruncatedReply", 3, 60, kTimeout},
                                           Fault{"CloseMidReply", 4, 3000, kLost},
                                           Fault{"WrongSessionHandle", 5, 3000, kProtocol},
                                           Fault{"RefuseSession", 6, 3000, kFailed},
                                           Fault{"SlowBytes", 7, 60, kTimeout},
                                           Fault{"NoReply", 8, 40, kTimeout},
                                           Fault{"DelayBeyondTimeout", 9, 10, kTimeout},
                                           Fault{"CipError", 10, 3000, 0x401}),
                         [](const auto& param) { return std::string(param.param.name); });

// A configured cap shortens the wait of every request, whatever time-out its caller gives;
// it is no time-out of its own for a device that answers.
TEST_F(FaultsTest, RequestTimeoutCapShortensEveryWait) {
    shutDown();
    auto config = devsimConfig();
    config.requestTimeoutMs = 40;
    makeDriver(std::move(config));
    milliseconds took{};
    auto r = timedIdentity(8, 60000, took);
    EXPECT_EQ(r.status, kTimeout);
    EXPECT_GE(took, milliseconds(40));
    EXPECT_LT(took, milliseconds(540));
    EXPECT_EQ(timedIdentity(1, 60000, took).status, 0u);
}

TEST_F(FaultsTest, CipErrorCarriesItsExtendedStatus) {
    auto r = identityOf(device(10));
    EXPECT_EQ(r.status, 0x401u);
    EXPECT_EQ(r.ext, (std::vector<uint16_t>{0x032D, 7, 8}));
}

TEST_F(FaultsTest, LateReplyIsDroppedAndTheNextRequestGetsItsOwn) {
    // 30 ms to answer: the first request gives up after 10 ms, its answer comes later on the
    // same session and must not complete the second request.
    auto first = identityOf(device(9), 10);
    EXPECT_EQ(first.status, kTimeout);
    uint32_t id = submit(route(device(9)), model::service::kGetAttributeSingle,
                         model::logicalPath(model::classId::kIdentity, 1, 1), 2000);
    auto second = CompletionLog::instance().wait(id);
    EXPECT_EQ(second.status, 0u);
    EXPECT_EQ(second.data, (Bytes{0xB7, 0x04}));  // vendor 1207 alone, not the whole identity
}

TEST_F(FaultsTest, RequestsToASlowDeviceAreInFlightTogether) {
    // 30 ms per answer: one after the other, 64 of them would take 1.9 s.
    const std::vector<Bytes> attributes{{0xB7, 0x04}, {0x0C, 0x00}, {0x0A, 0x00},
                                        {1, 0},       {0x00, 0x00}, {0x09, 0x10, 0x04, 0x00}};
    auto start = Clock::now();
    std::vector<uint32_t> ids;
    for (int i = 0; i < 64; ++i) {
        ids.push_back(submit(route(device(9)), model::service::kGetAttributeSingle,
                             model::logicalPath(model::classId::kIdentity, 1, 1 + i % 6), 3000));
    }
    for (int i = 0; i < 64; ++i) {
        auto r = CompletionLog::instance().wait(ids[i]);
        EXPECT_EQ(r.status, 0u) << i;
        EXPECT_EQ(r.data, attributes[i % 6]) << i;
    }
    EXPECT_LT(Clock::now() - start, milliseconds(64 * 30 / 2));
}

TEST_F(FaultsTest, RestartedDeviceIsReachedAgain) {
    // Restarts after 3 requests for 50 ms: requests around it fail as lost or refused, each
    // once, and a later one succeeds.
    std::set<uint32_t> seen;
    bool recovered = false;
    bool failedFirst = false;
    auto deadline = Clock::now() + milliseconds(3000);
    while (!recovered && Clock::now() < deadline) {
        auto r = identityOf(device(11), 1000);
        ASSERT_EQ(r.completions, 1);
        seen.insert(r.status);
        EXPECT_TRUE(r.status == 0 || r.status == kLost || r.status == kFailed) << r.status;
        failedFirst = failedFirst || r.status != 0;
        recovered = failedFirst && r.status == 0;
        std::this_thread::sleep_for(milliseconds(10));
    }
    EXPECT_TRUE(failedFirst) << "the device never restarted";
    EXPECT_TRUE(recovered) << "not reached again after its restart";
}

TEST_F(FaultsTest, ReconnectUnderLoadCompletesEveryRequestOnce) {
    // 64 in flight; the device restarts after answering 10 of them.
    std::vector<uint32_t> ids;
    for (int i = 0; i < 64; ++i) {
        ids.push_back(submit(route(device(12)), model::service::kGetAttributeSingle,
                             model::logicalPath(model::classId::kIdentity, 1, 1 + i % 7), 2000));
    }
    int succeeded = 0;
    for (uint32_t id : ids) {
        auto r = CompletionLog::instance().wait(id);
        ASSERT_TRUE(r.completed) << id;
        EXPECT_TRUE(r.status == 0 || r.status == kLost || r.status == kFailed) << r.status;
        succeeded += r.status == 0;
    }
    EXPECT_GE(succeeded, 10);
    EXPECT_LT(succeeded, 64) << "the device never restarted";
    // Everything completed exactly once, also after a while.
    std::this_thread::sleep_for(milliseconds(50));
    for (uint32_t id : ids) {
        EXPECT_EQ(CompletionLog::instance().result(id).completions, 1) << id;
    }
    bool recovered = false;
    auto deadline = Clock::now() + milliseconds(3000);
    while (!recovered && Clock::now() < deadline) {
        recovered = identityOf(device(12), 1000).status == 0;
        std::this_thread::sleep_for(milliseconds(20));
    }
    EXPECT_TRUE(recovered);
}

}  // namespace
