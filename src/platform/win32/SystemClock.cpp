#include <windows.h>

#include <chrono>

#include "platform/Clock.h"
#include "platform/WakeStripes.h"

namespace VeskWrapper::platform {
namespace {

class Win32Clock final : public Clock {
public:
    void Sleep(std::uint32_t milliseconds) override { ::Sleep(milliseconds); }

    void WaitForCompletion(const std::atomic<std::uint32_t>& flag,
                           std::uint32_t milliseconds) override {
        Stripe& stripe = stripes.of(&flag);
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        AcquireSRWLockExclusive(&stripe.lock);
        // A wake-up may be spurious or meant for another flag of the stripe: wait on until
        // this flag is set or the time is up.
        while (flag.load(std::memory_order_acquire) == 0) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                break;
            }
            SleepConditionVariableSRW(&stripe.signalled, &stripe.lock,
                                      static_cast<DWORD>(left.count()), 0);
        }
        ReleaseSRWLockExclusive(&stripe.lock);
    }

    void SignalCompletion(const void* flagAddress) override {
        Stripe& stripe = stripes.of(flagAddress);
        // Taking the lock orders this wake-up after a waiter's check of its flag, so a
        // completion stored between that check and the wait is never missed.
        AcquireSRWLockExclusive(&stripe.lock);
        ReleaseSRWLockExclusive(&stripe.lock);
        WakeAllConditionVariable(&stripe.signalled);
    }

private:
    // One stripe of the wake-ups (WakeStripes).
    struct Stripe {
        SRWLOCK lock = SRWLOCK_INIT;
        CONDITION_VARIABLE signalled = CONDITION_VARIABLE_INIT;
    };
    WakeStripes<Stripe> stripes;
};

}  // namespace

Clock& SystemClock() {
    static auto* clock = new Win32Clock();
    return *clock;
}

}  // namespace VeskWrapper::platform
