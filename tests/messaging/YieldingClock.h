// A clock whose completion waits only yield the processor, so that thousands of polls pass in
// a moment while completions still arrive from other threads. It remembers how many waits were
// asked for and the longest bound asked.
#pragma once

#include <algorithm>
#include <atomic>
#include <thread>

#include "platform/Clock.h"

namespace VeskWrapper::testing {

class YieldingClock final : public platform::Clock {
public:
    YieldingClock() { platform::SetClock(this); }
    ~YieldingClock() override { platform::SetClock(nullptr); }

    void Sleep(std::uint32_t) override { std::this_thread::yield(); }
    void WaitForCompletion(const std::atomic<std::uint32_t>&, std::uint32_t milliseconds) override {
        waits.fetch_add(1, std::memory_order_relaxed);
        std::uint32_t longest = longestWait.load(std::memory_order_relaxed);
        while (milliseconds > longest && !longestWait.compare_exchange_weak(
                                             longest, milliseconds, std::memory_order_relaxed)) {
        }
        std::this_thread::yield();
    }
    void SignalCompletion(const void*) override {}

    std::atomic<long> waits{0};
    std::atomic<std::uint32_t> longestWait{0};
};

}  // namespace VeskWrapper::testing
