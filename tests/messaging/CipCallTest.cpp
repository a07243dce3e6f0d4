// One CIP request: how it ends, what the host library is handed, and how a completion that
// comes after its waiter gave up is settled.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "BrowseProviderTestAccess.h"
#include "FakeClock.h"
#include "ScriptedDevice.h"
#include "YieldingClock.h"
#include "messaging/CompletionRecords.h"

namespace VeskWrapper {
namespace {

using Access = BrowseProviderTestAccess;
using testing::Answer;
using testing::Bytes;
using testing::Fails;
using testing::Refused;
using testing::Replies;

// Sends single requests through doCipCall to a scripted device and checks the result, the caller's
// buffer, the live records and the registry of abandoned requests. A request that ends in time
// gives its record back at once. One that times out leaves its record alive and its number in the
// registry, and the late completion uses that entry to settle the record. The fake clocks make the
// 2000 waits pass quickly, and their hooks place a completion at a chosen wait.
const Bytes kPath = {2, 0x20, 0x01, 0x24, 0x01};
constexpr std::uint32_t kCapacity = 16;

// The count covers the whole process, so a record left by an earlier call in the same test is
// included.
std::size_t liveRecords() {
    return messaging::CompletionRecords::Instance().LiveCount();
}

// What one call leaves in its caller's hands, including the buffer after a failure.
struct Outcome {
    bool succeeded = false;
    std::uint32_t error = 0;
    Bytes reply;
    std::uint32_t replyLength = 0;
};

class CipCall : public ::testing::Test {
protected:
    // The caller's buffer starts dirty: the request must clear it.
    Outcome call() {
        Outcome outcome;
        outcome.reply.assign(kCapacity, 0xAA);
        // Tells the call how much room there is; on success the call replaces it with the reply's
        // length.
        outcome.replyLength = kCapacity;
        // A start value that no case expects, so a call that left the error unwritten would show.
        outcome.error = 77;
        outcome.succeeded =
            Access::doCipCall(provider, &device.handle, 0x0E, kPath.data(), outcome.reply.data(),
                              &outcome.replyLength, outcome.error);
        return outcome;
    }
    // Must not be used after Removeabandoned, when the pointer it dereferences is null.
    std::vector<std::uint32_t>& registry() { return *Access::abandonedCalls(provider); }

    BrowseProvider& provider = BrowseProvider::Instance();
    testing::ScriptedDevice device;
};

// Adds a clock whose waits take no real time, for tests that run into the time-out or count waits.
class CipCallWithoutWaiting : public CipCall {
protected:
    testing::FakeClock clock;
};

struct OutcomeCase {
    const char* name;
    Answer answer;
    bool succeeded;
    std::uint32_t error;
    bool resetNeeded;
};

// An extended status is translated just for error 0x401 and a non-zero extended length: 0x0318
// becomes 0xFFFF, and 0x032D to 0x0332 become 0x1FFFF. The rows on either side of that range keep
// 0x401. A 19 asks for a reset when the send itself is refused, not when it arrives through the
// completion.
TEST_F(CipCallWithoutWaiting, EachWayARequestEndsGivesItsResult) {
    const OutcomeCase cases[] = {
        {"refused, not initialised", Refused(19), false, 19, true},
        {"refused otherwise", Refused(33), false, 33, false},
        {"completed", Replies({1, 2, 3}), true, 0, false},
        {"completed with 19", Fails(19), false, 19, false},
        {"failure without extended status", Fails(0x401), false, 0x401, false},
        {"extended status present but its length 0", Fails(0x401, {0x0318}).WithExtendedLength(0),
         false, 0x401, false},
        {"link address to self", Fails(0x401, {0x0318}), false, 0xFFFF, false},
        {"security configured, lowest", Fails(0x401, {0x032D}), false, 0x1FFFF, false},
        {"security configured, highest", Fails(0x401, {0x0332}), false, 0x1FFFF, false},
        {"just below the security codes", Fails(0x401, {0x032C}), false, 0x401, false},
        {"just above the security codes", Fails(0x401, {0x0333}), false, 0x401, false},
        {"not a connection failure", Fails(0x40F, {0x0318}), false, 0x40F, false},
        {"no CIP status bit", Fails(0x0318, {0x0318}), false, 0x0318, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The provider is shared by the rows, so the flag set by the first one would otherwise
        // show up in the next.
        Access::resetNeeded(provider) = false;
        device.On(0x0E, kPath, c.answer);
        // The clock counts on across the rows, so each row compares with its own start.
        const std::size_t waitsBefore = clock.WaitCount();
        const Outcome outcome = call();
        EXPECT_EQ(outcome.succeeded, c.succeeded);
        EXPECT_EQ(outcome.error, c.error);
        EXPECT_EQ(Access::resetNeeded(provider).load(), c.resetNeeded);
        EXPECT_EQ(clock.WaitCount(), waitsBefore);  // refused or already completed: no wait
        EXPECT_EQ(liveRecords(), 0u);
        EXPECT_TRUE(registry().empty());
    }
}

TEST_F(CipCallWithoutWaiting, HandsTheHostAreasOfItsOwnAndCopiesTheReplyOut) {
    device.On(0x0E, kPath, Replies({5, 6, 7}));
    const Outcome first = call();
    // The second request is there to show that two requests get different completion numbers.
    const Outcome second = call();
    ASSERT_TRUE(first.succeeded);
    // A reply shorter than the buffer leaves the rest of it 0.
    EXPECT_EQ(first.reply, (Bytes{5, 6, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(first.replyLength, 3u);

    const auto requests = device.Requests();
    ASSERT_EQ(requests.size(), 2u);
    const auto& sent = requests[0];
    EXPECT_EQ(sent.service, 0x0E);
    // Compares pointers: the host is handed the caller's path itself, not a copy.
    EXPECT_EQ(sent.ioi, kPath.data());
    EXPECT_EQ(sent.data, 0);
    EXPECT_EQ(sent.dataLength, 0u);
    EXPECT_EQ(sent.replyCapacity, kCapacity);
    EXPECT_EQ(sent.extendedCapacity, 4u);
    // The extended status area is already zero when the host receives it.
    EXPECT_EQ(sent.extendedArea, (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(sent.timeout, 2000u);
    EXPECT_EQ(sent.completion, Access::callback());
    EXPECT_NE(sent.param, 0u);
    EXPECT_NE(sent.param, requests[1].param);
    EXPECT_NE(sent.replyArea, first.reply.data());  // never the caller's own buffer
}

TEST_F(CipCallWithoutWaiting, ReadsTheFlagBeforeEachWait) {
    device.On(0x0E, kPath, Replies({9}).Held());
    clock.onWait = [&](int number) {
        // The completion arrives during the third wait, and the flag is read before a fourth could
        // start, so the count stays at 3.
        if (number == 3) {
            device.CompleteHeld();
        }
    };
    const Outcome outcome = call();
    EXPECT_TRUE(outcome.succeeded);
    EXPECT_EQ(outcome.reply[0], 9);
    EXPECT_EQ(clock.WaitCount(), 3u);
}

// The loop is over after wait 2000, so a completion during that wait is seen by one more look at
// the flag. Without that look the request would be reported as 18 although its reply had arrived.
TEST_F(CipCallWithoutWaiting, CompletionAfterTheLastWaitIsTakenByTheLockedLook) {
    device.On(0x0E, kPath, Replies({9}).Held());
    clock.onWait = [&](int number) {
        if (number == 2000) {
            device.CompleteHeld();
        }
    };
    const Outcome outcome = call();
    EXPECT_TRUE(outcome.succeeded);
    EXPECT_EQ(outcome.error, 0u);
    EXPECT_EQ(outcome.reply[0], 9);
    EXPECT_EQ(clock.WaitCount(), 2000u);
    EXPECT_TRUE(registry().empty());
    EXPECT_EQ(liveRecords(), 0u);
}

// Uses the plain fixture because it brings its own clock, which records the longest wait. At full
// length the waits would add up to 2000 times 20 ms, or 40 seconds.
TEST_F(CipCall, NoCompletionGivesUpAfterTwoThousandWaitsOfTwentyMilliseconds) {
    testing::YieldingClock clock;
    device.On(0x0E, kPath, Replies({}).Never());
    const Outcome outcome = call();
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_EQ(outcome.error, 18u);
    EXPECT_EQ(clock.waits.load(), 2000);
    EXPECT_EQ(clock.longestWait.load(), 20u);
    ASSERT_EQ(registry().size(), 1u);
    // The registry holds the number that was handed to the host, which is what a completion brings
    // back.
    EXPECT_EQ(registry()[0], device.Requests()[0].param);
    EXPECT_EQ(liveRecords(), 1u);  // kept for a completion that may still come
}

TEST_F(CipCallWithoutWaiting, LateCompletionReleasesTheAbandonedRecordAndStoresNothing) {
    device.On(0x0E, kPath, Replies({1, 2, 3, 4}).Held());
    const Outcome outcome = call();
    ASSERT_EQ(outcome.error, 18u);
    // The 0xAA filling is gone: the buffer is cleared even though no reply reaches it, while the
    // length keeps its capacity of 16.
    EXPECT_EQ(outcome.reply, Bytes(kCapacity, 0));
    EXPECT_EQ(outcome.replyLength, kCapacity);

    ASSERT_TRUE(device.CompleteHeld());
    EXPECT_TRUE(registry().empty());
    EXPECT_EQ(liveRecords(), 0u);
    // The late reply went into the record's own area, not into the caller's buffer.
    EXPECT_EQ(outcome.reply, Bytes(kCapacity, 0));
}

// Two abandoned requests share the registry with a foreign entry. Completing the newer first turns
// {4242, older, newer} into {4242, older} and then {4242}; completing the older first goes through
// {4242, newer}.
TEST_F(CipCallWithoutWaiting, LateCompletionsInEitherOrderEachRemoveTheirOwnEntry) {
    device.On(0x0E, kPath, Replies({1}).Held());
    for (const bool newestFirst : {false, true}) {
        SCOPED_TRACE(newestFirst ? "newest first" : "oldest first");
        // Also gives each round a known start.
        registry() = {4242};  // an entry of some other request
        ASSERT_EQ(call().error, 18u);
        ASSERT_EQ(call().error, 18u);
        const auto requests = device.Requests();
        // The device's request list keeps growing over both rounds, so the last two entries belong
        // to this one.
        const std::uint32_t older = requests[requests.size() - 2].param;
        const std::uint32_t newer = requests.back().param;
        ASSERT_EQ(registry(), (std::vector<std::uint32_t>{4242, older, newer}));

        // Index 1 picks the newer of the two held completions, and index 0 the older.
        ASSERT_TRUE(device.CompleteHeld(newestFirst ? 1 : 0));
        EXPECT_EQ(registry(), (std::vector<std::uint32_t>{4242, newestFirst ? older : newer}));
        EXPECT_EQ(liveRecords(), 1u);
        // One completion is left by now, whichever went first.
        ASSERT_TRUE(device.CompleteHeld());
        EXPECT_EQ(registry(), std::vector<std::uint32_t>{4242});
        EXPECT_EQ(liveRecords(), 0u);
    }
}

TEST_F(CipCallWithoutWaiting, WithoutTheRegistryNothingIsEverReleasedTwice) {
    // Registry released before the time-out: the record is left alive, and its completion
    // fills it in without releasing it.
    device.On(0x0E, kPath, Replies({1}).Held());
    // From here on there is no registry, so a request that times out cannot be entered anywhere.
    provider.Removeabandoned();
    EXPECT_EQ(call().error, 18u);
    EXPECT_EQ(liveRecords(), 1u);
    ASSERT_TRUE(device.CompleteHeld());
    // The completion finds no registry to show that the waiter has gone, so it leaves the record
    // alone: one record stays allocated rather than being released twice.
    EXPECT_EQ(liveRecords(), 1u);

    // A waiter still waiting gets its completion.
    device.On(0x0E, kPath, Replies({7}));
    const Outcome outcome = call();
    EXPECT_TRUE(outcome.succeeded);
    EXPECT_EQ(outcome.reply[0], 7);
    // Still the record of the first request; the second one's has been released by its waiter.
    EXPECT_EQ(liveRecords(), 1u);
}

// Here the request was entered before the registry went away. Its entry goes with the registry, so
// the late completion again leaves the record alive.
TEST_F(CipCallWithoutWaiting, RegistryReleasedAfterTheTimeOutLeavesTheLateRecordAlone) {
    device.On(0x0E, kPath, Replies({1}).Held());
    EXPECT_EQ(call().error, 18u);
    provider.Removeabandoned();
    ASSERT_TRUE(device.CompleteHeld());
    EXPECT_EQ(liveRecords(), 1u);
}

TEST_F(CipCallWithoutWaiting, RemoveabandonedWaitsForTheLockThatCompletionsHold) {
    // A completion holding the lock must find the registry as it was until it lets go.
    std::atomic<bool> removed{false};
    // Declared outside the block so that the thread can be joined after the lock is released.
    std::thread remover;
    {
        binding::ConcurrencyLock::Hold hold(*Access::concurencyLock(provider));
        remover = std::thread([&] {
            provider.Removeabandoned();
            removed = true;
        });
        // Gives the other thread time to reach the lock. If it is slow to start, the checks below
        // still pass, so the sleep cannot make the test fail by chance.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(removed);
        EXPECT_NE(Access::abandonedCalls(provider), nullptr);
    }
    // Joining inside the block would deadlock, as the remover needs the lock held there.
    remover.join();
    EXPECT_EQ(Access::abandonedCalls(provider), nullptr);
}

// A plain TEST, because the fixture's provider member would create the instance whose absence is
// checked first. It needs a process in which nothing has used the provider yet.
TEST(CipCallback, NeverCreatesTheProviderAndIgnoresUnknownRequests) {
    Access::callback()(12345, 0);
    EXPECT_EQ(Access::existingInstance(), nullptr);
    EXPECT_EQ(fakehost::count("DTL_INIT_QMX_EX"), 0);

    auto& provider = BrowseProvider::Instance();
    Access::abandonedCalls(provider)->push_back(4242);
    // Now a registry exists but does not hold 12345; the entry of the other request must survive.
    Access::callback()(12345, 0);
    EXPECT_EQ(*Access::abandonedCalls(provider), std::vector<std::uint32_t>{4242});
    EXPECT_EQ(liveRecords(), 0u);
}

// No fake clock here: the waiter really waits while another thread completes the request after
// about 2 ms.
TEST_F(CipCall, CompletionOnTheHostsThreadEndsTheWait) {
    device.On(0x0E, kPath, Replies({4, 3, 2, 1}).Later(std::chrono::milliseconds(2)));
    const Outcome outcome = call();
    EXPECT_TRUE(outcome.succeeded);
    EXPECT_EQ(outcome.replyLength, 4u);
    // Compares the reply's own 4 bytes and leaves out the rest of the 16-byte buffer.
    EXPECT_EQ(Bytes(outcome.reply.begin(), outcome.reply.begin() + 4), (Bytes{4, 3, 2, 1}));
    EXPECT_EQ(liveRecords(), 0u);
}

}  // namespace
}  // namespace VeskWrapper
