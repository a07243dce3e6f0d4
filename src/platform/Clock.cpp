/*
 * Holds the replaceable clock in one atomic pointer, whose release store and acquire load show
 * callers a fully built clock.
 */
#include "platform/Clock.h"

namespace VeskWrapper::platform {
namespace {

std::atomic<Clock*> installed{nullptr};

}  // namespace

Clock& CurrentClock() {
    Clock* clock = installed.load(std::memory_order_acquire);
    return clock ? *clock : SystemClock();
}

void SetClock(Clock* clock) {
    installed.store(clock, std::memory_order_release);
}

}  // namespace VeskWrapper::platform
