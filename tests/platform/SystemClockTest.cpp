// The system clock's completion wait in real time: it ends when its own flag is signalled,
// and not for another flag's signal. Bounds are short: nothing here waits for long.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/Clock.h"

namespace VeskWrapper::platform {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

TEST(SystemClock, WaitEndsWhenItsFlagIsSignalled) {
    std::atomic<std::uint32_t> flag{0};
    std::thread completer([&] {
        std::this_thread::sleep_for(milliseconds(10));
        flag.store(1, std::memory_order_release);
        SystemClock().SignalCompletion(&flag);
    });
    const auto start = steady_clock::now();
    SystemClock().WaitForCompletion(flag, 20000);
    const auto waited = steady_clock::now() - start;
    completer.join();
    EXPECT_EQ(flag.load(), 1u);
    EXPECT_LT(waited, milliseconds(10000));  // far from the bound: the signal ended it
}

TEST(SystemClock, SetFlagReturnsAtOnce) {
    std::atomic<std::uint32_t> flag{1};
    const auto start = steady_clock::now();
    SystemClock().WaitForCompletion(flag, 20000);
    EXPECT_LT(steady_clock::now() - start, milliseconds(10000));
}

TEST(SystemClock, AnotherFlagsSignalDoesNotEndTheWait) {
    // Flags 1024 bytes apart share a wake-up of the clock.
    struct alignas(16) Slot {
        std::atomic<std::uint32_t> flag{0};
    };
    static Slot slots[65];
    std::atomic<std::uint32_t>& mine = slots[0].flag;
    std::atomic<std::uint32_t>& other = slots[64].flag;
    std::thread neighbour([&] {
        std::this_thread::sleep_for(milliseconds(5));
        other.store(1, std::memory_order_release);
        SystemClock().SignalCompletion(&other);
    });
    const auto start = steady_clock::now();
    SystemClock().WaitForCompletion(mine, 60);
    const auto waited = steady_clock::now() - start;
    neighbour.join();
    EXPECT_EQ(mine.load(), 0u);
    EXPECT_GE(waited, milliseconds(55));
}

TEST(SystemClock, SleepLastsAtLeastItsTime) {
    const auto start = steady_clock::now();
    SystemClock().Sleep(20);
    EXPECT_GE(steady_clock::now() - start, milliseconds(15));  // the system's tick granularity
}

}  // namespace
}  // namespace VeskWrapper::platform
