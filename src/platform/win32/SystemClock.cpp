#include <windows.h>

#include <chrono>

#include "platform/Clock.h"

namespace VeskWrapper::platform {
namespace {

// The completion wait sleeps on the flag's own address (WaitOnAddress), so a completion wakes
// its own waiter and nobody else, without a lock on either side. The flags live in storage that
// is never freed (CompletionRecords.h), so a wake-up after the record's release is harmless.
class Win32Clock final : public Clock {
public:
    void Sleep(std::uint32_t milliseconds) override { ::Sleep(milliseconds); }

    void WaitForCompletion(const std::atomic<std::uint32_t>& flag,
                           std::uint32_t milliseconds) override {
        static_assert(sizeof(flag) == sizeof(std::uint32_t));
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        // A wake-up may be spurious: wait on until the flag is set or the time is up.
        while (flag.load(std::memory_order_acquire) == 0) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return;
            }
            std::uint32_t unset = 0;
            WaitOnAddress(const_cast<std::atomic<std::uint32_t>*>(&flag), &unset, sizeof(unset),
                          static_cast<DWORD>(left.count()));
        }
    }

    void SignalCompletion(const void* flagAddress) override {
        WakeByAddressAll(const_cast<void*>(flagAddress));
    }
};

}  // namespace

Clock& SystemClock() {
    static auto* clock = new Win32Clock();
    return *clock;
}

}  // namespace VeskWrapper::platform
