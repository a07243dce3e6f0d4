// Many waiters at once while completions race their time-out steps: every record is settled by
// exactly one side, and no completion writes into released storage (run under the sanitizers).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <random>
#include <thread>

#include "BrowseProviderTestAccess.h"
#include "FakeHost.h"
#include "YieldingClock.h"
#include "messaging/CompletionRecords.h"

namespace VeskWrapper {
namespace {

using Access = BrowseProviderTestAccess;

// Eight threads send 150 requests each through doCipCall while a scripted host completes them
// inside the send, on its own thread, on a new thread, or never. The request's bytes choose the
// way, so host and waiter agree on it without shared state. Random delays let completions land on
// both sides of the moment a waiter gives up. The totals and leftover records are compared after
// the waiters and both kinds of completion thread have finished, since they can change until then.
constexpr int kThreads = 8;
constexpr int kCallsPerThread = 150;

// How the host answers one request, chosen by the request's own bytes.
enum class Delivery { InsideTheSend, OnTheHostThread, FromAThreadOfItsOwn, Never };

// Byte 4 is the low byte of the call number n, so n % 4 decides. Of the 150 calls of a thread, 37
// have remainder 3 and are never completed: 296 over eight threads.
Delivery deliveryOf(const std::uint8_t* ioi) {
    return static_cast<Delivery>(ioi[4] % 4);
}

TEST(CipCallRace, EveryRecordIsSettledOnceWhileCompletionsRaceTheTimeOut) {
    auto& provider = BrowseProvider::Instance();
    fakehost::reset();
    testing::YieldingClock clock;  // 2000 waits pass in about the time a completion takes
    std::atomic<int> neverCompleted{0};
    std::vector<std::thread> ownThreads;
    std::mutex ownThreadsMutex;

    // The reply echoes the request path; the extended status is written too.
    fakehost::hooks().sendMessage = [&](dtsa_type*, std::int32_t, const std::uint8_t* ioi,
                                        const std::uint8_t*, std::uint32_t, std::uint8_t* reply,
                                        std::uint32_t* replyLength, std::uint8_t* ext,
                                        std::uint32_t* extLength, std::uint32_t,
                                        DTL_CIP_COMPLETION completion, std::uint32_t param) {
        // Copied, because ioi is an array on the waiter's stack that may be gone when a late
        // completion runs. Seven bytes are the count byte and its 3 words.
        const std::vector<std::uint8_t> echo(ioi, ioi + 7);
        // Captures by value, since it can run after the hook has returned.
        auto complete = [=] {
            std::memcpy(reply, echo.data(), echo.size());
            *replyLength = static_cast<std::uint32_t>(echo.size());
            std::memset(ext, 0, 4);
            *extLength = 0;
            // Must come last: once the completion has run, the record that holds these areas may
            // be released.
            completion(param, 0);
        };
        // One generator for each thread, so concurrent senders do not race on its state.
        thread_local std::minstd_rand random(std::random_device{}());
        // From 0 to 2999 microseconds.
        const auto delay = std::chrono::microseconds(random() % 3000);
        switch (deliveryOf(ioi)) {
            case Delivery::InsideTheSend:
                complete();
                break;
            case Delivery::OnTheHostThread:
                fakehost::completeLater(delay, complete);
                break;
            case Delivery::FromAThreadOfItsOwn: {
                // The hook runs on the waiters' threads, so several of them can add to the vector
                // at once.
                std::lock_guard hold(ownThreadsMutex);
                ownThreads.emplace_back([=] {
                    std::this_thread::sleep_for(delay);
                    complete();
                });
                break;
            }
            case Delivery::Never:
                ++neverCompleted;
                break;
        }
        return DTL_SUCCESS;
    };

    std::atomic<int> succeeded{0};
    std::atomic<int> abandoned{0};
    std::vector<std::thread> waiters;
    for (int t = 0; t < kThreads; ++t) {
        waiters.emplace_back([&, t] {
            dtsa_type handle{};
            for (int n = 0; n < kCallsPerThread; ++n) {
                // The thread and call numbers make each path unique, so an echo that belongs to
                // another request fails the comparison below.
                const std::uint8_t ioi[] = {3,
                                            0x20,
                                            static_cast<std::uint8_t>(t),
                                            0x24,
                                            static_cast<std::uint8_t>(n),
                                            0x30,
                                            static_cast<std::uint8_t>(n >> 8)};
                std::uint8_t reply[16];
                // Capacity on the way in and length on the way out, so it is set anew for each
                // call.
                std::uint32_t replyLength = sizeof(reply);
                std::uint32_t error = 0;
                if (Access::doCipCall(provider, &handle, 0x0E, ioi, reply, &replyLength, error)) {
                    EXPECT_EQ(replyLength, 7u);
                    EXPECT_EQ(std::memcmp(reply, ioi, 7), 0);
                    ++succeeded;
                } else {
                    // The host accepts each request and completes with status 0, which leaves the
                    // time-out as the one way to fail.
                    EXPECT_EQ(error, 18u);
                    // A request completed inside the send is finished before the waiting starts.
                    EXPECT_NE(deliveryOf(ioi), Delivery::InsideTheSend);
                    ++abandoned;
                }
            }
        });
    }
    for (auto& waiter : waiters) {
        waiter.join();
    }
    // Both kinds of late completion must end before the registry is read, as they remove entries
    // from it.
    ASSERT_TRUE(fakehost::drainCompletions());
    for (auto& thread : ownThreads) {
        thread.join();
    }

    EXPECT_EQ(succeeded + abandoned, kThreads * kCallsPerThread);
    // Abandoned requests include those whose completion merely came late, so this is a lower
    // bound.
    EXPECT_GE(abandoned, neverCompleted.load());
    // What is left is exactly the requests that never completed.
    EXPECT_EQ(Access::abandonedCalls(provider)->size(),
              static_cast<std::size_t>(neverCompleted.load()));
    // A late completion must release its record as well as remove its registry entry, so both
    // counts agree.
    EXPECT_EQ(messaging::CompletionRecords::Instance().LiveCount(),
              static_cast<std::size_t>(neverCompleted.load()));
    std::printf("%d completed in time, %d abandoned (%d of them never completed)\n",
                succeeded.load(), abandoned.load(), neverCompleted.load());
}

}  // namespace
}  // namespace VeskWrapper
