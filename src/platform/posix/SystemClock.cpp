#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/Clock.h"
#include "platform/WakeStripes.h"

namespace VeskWrapper::platform {
namespace {

class PosixClock final : public Clock {
public:
    void Sleep(std::uint32_t milliseconds) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }

    void WaitForCompletion(const std::atomic<std::uint32_t>& flag,
                           std::uint32_t milliseconds) override {
        Stripe& stripe = stripes.of(&flag);
        std::unique_lock hold(stripe.mutex);
        stripe.signalled.wait_for(hold, std::chrono::milliseconds(milliseconds),
                                  [&] { return flag.load(std::memory_order_acquire) != 0; });
    }

    void SignalCompletion(const void* flagAddress) override {
        Stripe& stripe = stripes.of(flagAddress);
        // Taking the mutex orders this wake-up after a waiter's check of its flag, so a
        // completion stored between that check and the wait is never missed.
        { std::lock_guard hold(stripe.mutex); }
        stripe.signalled.notify_all();
    }

private:
    // One stripe of the wake-ups (WakeStripes).
    struct Stripe {
        std::mutex mutex;
        std::condition_variable signalled;
    };
    WakeStripes<Stripe> stripes;
};

}  // namespace

Clock& SystemClock() {
    static auto* clock = new PosixClock();
    return *clock;
}

}  // namespace VeskWrapper::platform
