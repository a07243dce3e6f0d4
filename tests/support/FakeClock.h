// A clock that never waits: it counts sleeps and completion waits, and lets a test act at a
// chosen wait (for example deliver a completion just after the last poll).
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/Clock.h"

namespace VeskWrapper::testing {

class FakeClock final : public platform::Clock {
public:
    FakeClock() { platform::SetClock(this); }
    ~FakeClock() override { platform::SetClock(nullptr); }

    void Sleep(std::uint32_t milliseconds) override {
        std::lock_guard hold(mutex);
        sleeps.push_back(milliseconds);
    }

    void WaitForCompletion(const std::atomic<std::uint32_t>& flag,
                           std::uint32_t milliseconds) override {
        std::function<void(int)> hook;
        int number = 0;
        {
            std::lock_guard hold(mutex);
            waits.push_back(milliseconds);
            number = static_cast<int>(waits.size());
            hook = onWait;
        }
        (void)flag;
        if (hook) {
            hook(number);
        }
    }

    void SignalCompletion(const void*) override { signals.fetch_add(1); }

    std::vector<std::uint32_t> Sleeps() {
        std::lock_guard hold(mutex);
        return sleeps;
    }
    std::size_t WaitCount() {
        std::lock_guard hold(mutex);
        return waits.size();
    }

    // Runs after the given wait has been counted (1-based number of the wait).
    std::function<void(int)> onWait;
    std::atomic<int> signals{0};

private:
    std::mutex mutex;
    std::vector<std::uint32_t> sleeps;
    std::vector<std::uint32_t> waits;
};

}  // namespace VeskWrapper::testing
