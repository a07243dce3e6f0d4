// Devices that answer badly, slowly or not at all (networks/faults.json served by devsim):
// each request completes once, within its time-out, with the documented status, and the
// device is reached again afterwards.
#include <gtest/gtest.h>

#include <set>

#include "EnipTestSupport.h"
#include "enip/Connection.h"
#include "enip/DriverClock.h"

using namespace eniptest;

namespace {

constexpr uint32_t kTimeout = static_cast<uint32_t>(DTL_E_TIMEOUT);
constexpr uint32_t kFailed = static_cast<uint32_t>(DTL_E_CONNECTION_FAILED);
constexpr uint32_t kLost = static_cast<uint32_t>(DTL_E_CONNECTION_LOST);
constexpr uint32_t kProtocol = static_cast<uint32_t>(DTL_E_PROTOCOL);

// How far a request that must time out gets before the test advances the clock.
enum class Reached {
    Session,  // its session is still being made: the device registers it one byte at a time
    Device,   // the device received it
    Reply,    // the device sent part of its reply, which the driver read
};

class FaultsTest : public DriverTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(startCapturingDevsim({std::string(ENIP_TEST_NETWORKS) + "/faults.json"}));
        makeDriver(devsimConfig());
    }
    static std::string device(int n) { return "ENIP-1\\127.41.0." + std::to_string(n); }
    static uint32_t served(int n) { return 0x7F290000u | static_cast<uint32_t>(n); }

    uint32_t submitIdentity(int n, uint32_t timeoutMs) {
        return submit(route(device(n)), model::service::kGetAttributesAll,
                      model::logicalPath(model::classId::kIdentity, 1), timeoutMs);
    }
    // A request that must time out: not a moment before its time-out has passed on the held
    // clock, and at once when it has.
    void expectTimeout(enip::ScopedDriverClock& clock, int n, uint32_t timeoutMs,
                       Reached reached = Reached::Device) {
        int asked = devsimReceived(served(n), enip::command::kSendRRData);
        size_t sent = devsimSent(served(n));
        uint32_t id = submitIdentity(n, timeoutMs);
        clock.advance(milliseconds(0));  // the request and its timer are with the connection
        if (reached != Reached::Session) {
            ASSERT_TRUE(devsimAsked(served(n), asked + 1)) << "never reached the device";
        }
        if (reached == Reached::Reply) {
            // Once devsim has written them, the bytes are in the driver's socket, and it
            // reads them before a timer that the next advance makes due.
            auto deadline = Clock::now() + kCompletionWait;
            while (devsimSent(served(n)) == sent && Clock::now() < deadline) {
                std::this_thread::sleep_for(milliseconds(1));
            }
            ASSERT_GT(devsimSent(served(n)), sent) << "no part of a reply";
        }
        clock.advance(milliseconds(timeoutMs - 1));
        EXPECT_FALSE(CompletionLog::instance().result(id).completed) << "before its time-out";
        clock.advance(milliseconds(1));
        auto r = CompletionLog::instance().result(id);
        EXPECT_EQ(r.completions, 1) << "not at its time-out";
        EXPECT_EQ(r.status, kTimeout);
    }
};

struct Fault {
    const char* name;
    int device;
    uint32_t timeoutMs;
    uint32_t status;
    Reached reached;  // for a time-out
};

class FaultTest : public FaultsTest, public ::testing::WithParamInterface<Fault> {};

// On the held clock: a fault that times out does so exactly at the request's time-out; the
// others complete without the clock moving, so never by a time-out.
TEST_P(FaultTest, CompletesWithinItsTimeoutAndAgainNextTime) {
    const Fault& f = GetParam();
    enip::ScopedDriverClock clock;
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        if (f.status == kTimeout) {
            expectTimeout(clock, f.device, f.timeoutMs, f.reached);
            continue;
        }
        auto r = identityOf(device(f.device), f.timeoutMs);
        ASSERT_TRUE(r.completed);
        EXPECT_EQ(r.completions, 1);
        EXPECT_EQ(r.status, f.status);
    }
    EXPECT_EQ(identityOf(device(1)).status, 0u) << "a healthy device suffered";
}

// DelayBeyondTimeout answers 30 ms (real time) after it received a request: the test times
// the request out well within that.
constexpr auto kSession = Reached::Session;
constexpr auto kDevice = Reached::Device;
constexpr auto kReply = Reached::Reply;
INSTANTIATE_TEST_SUITE_P(Faults, FaultTest,
                         ::testing::Values(Fault{"GarbageReply", 2, 3000, kProtocol, kDevice},
                                           Fault{"TruncatedReply", 3, 60, kTimeout, kReply},
                                           Fault{"CloseMidReply", 4, 3000, kLost, kDevice},
                                           Fault{"WrongSessionHandle", 5, 3000, kProtocol, kDevice},
                                           Fault{"RefuseSession", 6, 3000, kFailed, kDevice},
                                           Fault{"SlowBytes", 7, 60, kTimeout, kSession},
                                           Fault{"NoReply", 8, 40, kTimeout, kDevice},
                                           Fault{"DelayBeyondTimeout", 9, 10, kTimeout, kDevice},
                                           Fault{"CipError", 10, 3000, 0x401, kDevice}),
                         [](const auto& param) { return std::string(param.param.name); });

// A configured cap shortens the wait of every request, whatever time-out its caller gives;
// it is no time-out of its own for a device that answers.
TEST_F(FaultsTest, RequestTimeoutCapShortensEveryWait) {
    shutDown();
    auto config = devsimConfig();
    config.requestTimeoutMs = 40;
    makeDriver(std::move(config));
    enip::ScopedDriverClock clock;
    int asked = devsimReceived(served(8), enip::command::kSendRRData);
    uint32_t id = submitIdentity(8, 60000);
    ASSERT_TRUE(devsimAsked(served(8), asked + 1));
    clock.advance(milliseconds(39));
    EXPECT_FALSE(CompletionLog::instance().result(id).completed);
    clock.advance(milliseconds(1));
    EXPECT_EQ(CompletionLog::instance().result(id).status, kTimeout) << "not capped at 40 ms";
    EXPECT_EQ(identityOf(device(1), 60000).status, 0u);
}

// In flight together on one session, each request times out at its own time-out, whether it
// is due before or after those sent earlier.
TEST_F(FaultsTest, RequestsInFlightTogetherTimeOutEachAtItsOwnTime) {
    enip::ScopedDriverClock clock;
    const std::vector<uint32_t> timeouts{300, 100, 200, 100};
    int asked = devsimReceived(served(8), enip::command::kSendRRData);
    std::vector<uint32_t> ids;
    for (uint32_t timeoutMs : timeouts) {
        ids.push_back(submitIdentity(8, timeoutMs));
    }
    clock.advance(milliseconds(0));
    ASSERT_TRUE(devsimAsked(served(8), asked + static_cast<int>(timeouts.size())));
    // Those due by `now` have timed out, once; the others are still in flight.
    auto expectDueBy = [&](uint32_t now) {
        for (size_t i = 0; i < ids.size(); ++i) {
            auto r = CompletionLog::instance().result(ids[i]);
            EXPECT_EQ(r.completions, timeouts[i] <= now ? 1 : 0) << i << " at " << now;
            if (timeouts[i] <= now) {
                EXPECT_EQ(r.status, kTimeout) << i;
            }
        }
    };
    uint32_t now = 0;
    for (uint32_t at : {100u, 200u, 300u}) {
        clock.advance(milliseconds(at - 1 - now));
        expectDueBy(at - 1);
        clock.advance(milliseconds(1));
        expectDueBy(at);
        now = at;
    }
    EXPECT_EQ(identityOf(device(1)).status, 0u);
}

TEST_F(FaultsTest, CipErrorCarriesItsExtendedStatus) {
    auto r = identityOf(device(10));
    EXPECT_EQ(r.status, 0x401u);
    EXPECT_EQ(r.ext, (std::vector<uint16_t>{0x032D, 7, 8}));
}

TEST_F(FaultsTest, LateReplyIsDroppedAndTheNextRequestGetsItsOwn) {
    // 30 ms (real time) to answer: the first request is timed out on the held clock as soon as
    // the device has it; its answer comes later on the same session and must not complete the
    // second request.
    enip::ScopedDriverClock clock;
    expectTimeout(clock, 9, 10);
    uint32_t id = submit(route(device(9)), model::service::kGetAttributeSingle,
                         model::logicalPath(model::classId::kIdentity, 1, 1), 2000);
    auto second = CompletionLog::instance().wait(id);
    EXPECT_EQ(second.status, 0u);
    EXPECT_EQ(second.data, (Bytes{0xB7, 0x04}));  // vendor 1207 alone, not the whole identity
}

TEST_F(FaultsTest, RequestsToASlowDeviceAreInFlightTogether) {
    // 30 ms per answer: in flight together, all 64 are at the device before its first answer;
    // one after the other, one would be.
    const std::vector<Bytes> attributes{{0xB7, 0x04}, {0x0C, 0x00}, {0x0A, 0x00},
                                        {1, 0},       {0x00, 0x00}, {0x09, 0x10, 0x04, 0x00}};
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
    Bytes requests;
    Bytes answers;
    int askedBeforeTheFirstAnswer = 0;
    for (const auto& packet : readCapture(devsimCapture_.string())) {
        if (!packet.tcp || (packet.to != served(9) && packet.from != served(9))) {
            continue;
        }
        auto& stream = packet.to == served(9) ? requests : answers;
        stream.insert(stream.end(), packet.payload.begin(), packet.payload.end());
        if (framesIn(answers, enip::command::kSendRRData) > 0) {
            askedBeforeTheFirstAnswer = framesIn(requests, enip::command::kSendRRData);
            break;
        }
    }
    EXPECT_EQ(askedBeforeTheFirstAnswer, 64);
}

TEST_F(FaultsTest, RestartedDeviceIsReachedAgain) {
    // Restarts after 3 requests for 50 ms (real time): requests around it fail as lost or
    // refused, each once, and a later one succeeds. Each is asked after the longest back-off
    // on the held clock, so that only the device's pause keeps it from being dialled.
    enip::ScopedDriverClock clock;
    std::set<uint32_t> seen;
    bool recovered = false;
    bool failedFirst = false;
    auto deadline = Clock::now() + milliseconds(3000);
    while (!recovered && Clock::now() < deadline) {
        clock.advance(enip::Connection::kLongestBackoff);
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
    // 64 in flight; the device restarts after answering 10 of them. On the held clock none
    // of them times out.
    enip::ScopedDriverClock clock;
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
    // Everything completed exactly once, also once their time-outs have passed.
    clock.advance(milliseconds(2000));
    for (uint32_t id : ids) {
        EXPECT_EQ(CompletionLog::instance().result(id).completions, 1) << id;
    }
    bool recovered = false;
    auto deadline = Clock::now() + milliseconds(3000);
    while (!recovered && Clock::now() < deadline) {
        clock.advance(enip::Connection::kLongestBackoff);
        recovered = identityOf(device(12), 1000).status == 0;
        if (!recovered) {
            std::this_thread::sleep_for(milliseconds(10));  // the device's pause is real time
        }
    }
    EXPECT_TRUE(recovered);
}

}  // namespace
