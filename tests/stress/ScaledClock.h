// A clock whose completion waits last a fraction of what is asked, so that the wrapper's 2000
// polls give up within seconds instead of 40 and a run meets many abandoned requests. Each wait
// still ends as soon as its completion is signalled. Sleeps are real: they only pace retries.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/Clock.h"

namespace stress {

class ScaledClock final : public VeskWrapper::platform::Clock {
public:
    explicit ScaledClock(std::uint32_t divisor) : divisor_(divisor) {}

    void Sleep(std::uint32_t milliseconds) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }

    void WaitForCompletion(const std::atomic<std::uint32_t>& flag,
                           std::uint32_t milliseconds) override {
        Stripe& stripe = stripeOf(&flag);
        std::unique_lock hold(stripe.mutex);
        stripe.signalled.wait_for(hold, std::chrono::microseconds(1000u * milliseconds / divisor_),
                                  [&] { return flag.load(std::memory_order_acquire) != 0; });
    }

    void SignalCompletion(const void* flagAddress) override {
        Stripe& stripe = stripeOf(flagAddress);
        { std::lock_guard hold(stripe.mutex); }
        stripe.signalled.notify_all();
    }

    // How long the wrapper waits for a completion before it gives up, in milliseconds.
    std::uint32_t giveUpMs() const { return 2000u * 20u / divisor_; }

private:
    struct Stripe {
        std::mutex mutex;
        std::condition_variable signalled;
    };
    Stripe& stripeOf(const void* address) {
        return stripes_[(reinterpret_cast<std::uintptr_t>(address) >> 4) % stripes_.size()];
    }

    std::uint32_t divisor_;
    std::array<Stripe, 64> stripes_;
};

}  // namespace stress
