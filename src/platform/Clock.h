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
    // Waits until flag is non-zero, at most the given time. Returns early when the completion
    // of this flag is signalled; the caller reads the flag again afterwards.
    virtual void WaitForCompletion(const std::atomic<std::uint32_t>& flag,
                                   std::uint32_t milliseconds) = 0;
    // Wakes the WaitForCompletion of the flag at `flagAddress`, called after that flag was set.
    // The address only names the waiter: the flag's owner may already have released it.
    virtual void SignalCompletion(const void* flagAddress) = 0;
};

// The platform's own clock (posix/, win32/). Never destroyed: completions may still arrive on
// host threads while the process exits.
Clock& SystemClock();

// The clock in use: the system clock unless a test installed its own.
Clock& CurrentClock();
// Installs a clock (null restores the system clock). Not for use while waits are running.
void SetClock(Clock* clock);

}  // namespace VeskWrapper::platform
