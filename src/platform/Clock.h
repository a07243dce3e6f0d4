// Sleeping and waiting for a request's completion, behind one replaceable clock so that tests
// can run thousands of waits without waiting.
#pragma once

#include <atomic>
#include <cstdint>

namespace VeskWrapper::platform {

class Clock {
  public:
    virtual ~Clock() = default;
    virtual void Sleep(std::uint32_t milliseconds) = 0;
    // Waits until flag is non-zero, at most the given time. Returns early when a completion
    // is signalled; the caller reads the flag again afterwards.
    virtual void WaitForCompletion(const std::atomic<std::uint32_t>& flag,
                                   std::uint32_t milliseconds) = 0;
    // Wakes every WaitForCompletion; called after a completion flag has been set. It does not
    // touch the flag, which its owner may already have released.
    virtual void SignalCompletion() = 0;
};

// The clock in use: the system clock unless a test installed its own.
Clock& CurrentClock();
// Installs a clock (null restores the system clock). Not for use while waits are running.
void SetClock(Clock* clock);

}  // namespace VeskWrapper::platform
