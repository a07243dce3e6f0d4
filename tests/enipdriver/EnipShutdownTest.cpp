// The end of a session with work in flight: the table cancels the requests, cancelAll ends
// the waits and closes everything, the I/O thread ends by itself, and nothing completes
// afterwards. Also when all this is done from a completion function on the I/O thread.
#include <gtest/gtest.h>

#include "EnipTestSupport.h"
#include "FrozenHost.h"
#include "enip/DriverClock.h"

using namespace eniptest;

namespace {

constexpr uint32_t kCancelled = static_cast<uint32_t>(DTL_E_CANCELLED);

class ShutdownTest : public DriverTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(startCapturingDevsim({std::string(ENIP_TEST_NETWORKS) + "/faults.json"}));
    }
    // Requests that stay in flight: the silent device never answers.
    std::vector<uint32_t> silentRequests(int count) {
        std::vector<uint32_t> ids;
        for (int i = 0; i < count; ++i) {
            ids.push_back(submit(route("ENIP-1\\127.41.0.8"), model::service::kGetAttributesAll,
                                 model::logicalPath(model::classId::kIdentity, 1), 10000));
        }
        return ids;
    }
};

TEST_F(ShutdownTest, RequestsInFlightAreCancelledOnceAndNothingCompletesAfterwards) {
    enip::ScopedDriverClock clock;  // held: they are still in flight at the shutdown
    makeDriver(devsimConfig());
    ASSERT_EQ(identityOf("ENIP-1\\127.41.0.1").status, 0u);  // a session that works
    auto ids = silentRequests(32);
    ASSERT_TRUE(devsimAsked(0x7F290008, 32)) << "not on the wire";
    shutDown();
    for (uint32_t id : ids) {
        auto r = CompletionLog::instance().result(id);
        EXPECT_EQ(r.completions, 1) << id;
        EXPECT_EQ(r.status, kCancelled) << id;
    }
    // Not even when their time-outs have passed.
    size_t total = CompletionLog::instance().completions();
    clock.advance(milliseconds(10000));
    EXPECT_EQ(CompletionLog::instance().completions(), total);
}

TEST_F(ShutdownTest, WaitsEndAtCancelAll) {
    // Nothing answers in this range: on the held clock its window never passes, and the
    // browser's wait ends only by cancelAll (or its own bound of 10 s).
    enip::ScopedDriverClock clock;
    VeskWrapper::testing::FrozenHost last("127.43.0.255", devsim_.port());  // asked last
    ASSERT_TRUE(last.ok());
    makeDriver(readConfig(R"({"hosts": ["127.43.0.0/24"], "discoveryMs": 10000, "port": )" +
                          std::to_string(devsim_.port()) + "}"));
    std::atomic<int32_t> status{-1};
    std::thread browser([&] {
        std::vector<api::NodeRecord> nodes;
        status = driver_->children("ENIP-1", true, 10000, nodes);
    });
    // The discovery the browser started, and now waits for, has sent its requests.
    auto deadline = Clock::now() + kCompletionWait;
    while (last.datagrams() == 0 && Clock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(1));
    }
    EXPECT_EQ(last.datagrams(), 1);
    auto start = Clock::now();
    driver_->cancelAll();
    browser.join();
    EXPECT_LT(Clock::now() - start, milliseconds(1000));
    EXPECT_EQ(status, DTL_E_NOT_INITIALIZED);
    std::vector<api::NodeRecord> nodes;
    uint32_t found = 0;
    EXPECT_EQ(driver_->children("ENIP-1", false, 0, nodes), DTL_E_NOT_INITIALIZED);
    EXPECT_EQ(driver_->explore("ENIP-1", 100, found), DTL_E_NOT_INITIALIZED);
}

TEST_F(ShutdownTest, SessionEndsFromACompletionOnTheIoThread) {
    makeDriver(devsimConfig());
    auto ids = silentRequests(8);
    std::atomic<bool> ended{false};
    auto* driver = driver_.get();
    CompletionLog::instance().setHook([&, table = table_, io = io_, driver](uint32_t) {
        if (ended.exchange(true)) {
            return;
        }
        // DTL_UNINIT called by a completion function: none of it may wait.
        for (const auto& way : table->close()) {
            api::complete(way, {DTL_E_CANCELLED, {}, {}});
        }
        driver->cancelAll();
        enip::stopIoThread(*io);
    });
    auto r = identityOf("ENIP-1\\127.41.0.1");
    EXPECT_EQ(r.status, 0u);
    auto deadline = Clock::now() + kCompletionWait;
    while (!ended && Clock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(1));
    }
    ASSERT_TRUE(ended);
    for (uint32_t id : ids) {
        auto result = CompletionLog::instance().wait(id);
        EXPECT_EQ(result.completions, 1) << id;
        EXPECT_EQ(result.status, kCancelled) << id;
    }
    CompletionLog::instance().setHook({});
    shutDown();  // a second time changes nothing; the I/O thread must end
}

}  // namespace
