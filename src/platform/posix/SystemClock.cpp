#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <ctime>
#include <thread>

#include "platform/Clock.h"

namespace VeskWrapper::platform {
namespace {

// The completion wait sleeps on the flag's own address (a futex), so a completion wakes its
// own waiter and nobody else, without a lock on either side. The flags live in storage that is
// never freed (CompletionRecords.h), so a wake-up after the record's release is harmless.
class PosixClock final : public Clock {
public:
    void Sleep(std::uint32_t milliseconds) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }

    void WaitForCompletion(const std::atomic<std::uint32_t>& flag,
                           std::uint32_t milliseconds) override {
        static_assert(sizeof(flag) == sizeof(std::uint32_t));
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (flag.load(std::memory_order_acquire) == 0) {
            const auto left = deadline - std::chrono::steady_clock::now();
            if (left <= std::chrono::steady_clock::duration::zero()) {
                return;
            }
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
            timespec wait{
                static_cast<time_t>(seconds.count()),
                static_cast<long>(
                    std::chrono::duration_cast<std::chrono::nanoseconds>(left - seconds).count())};
            // Returns at once when the flag is no longer 0; wakes early for a signal (EINTR).
            syscall(SYS_futex, &flag, FUTEX_WAIT_PRIVATE, 0u, &wait, nullptr, 0);
        }
    }

    void SignalCompletion(const void* flagAddress) override {
        syscall(SYS_futex, flagAddress, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
    }
};

}  // namespace

Clock& SystemClock() {
    static auto* clock = new PosixClock();
    return *clock;
}

}  // namespace VeskWrapper::platform
