#include "Recovery.h"

#include "Host.h"

namespace vesk {

void settleReset(VeskWrapper::BrowseProvider& provider) {
    // A listing of the root tests the library's reset flag first, and costs one short call.
    hostStatus(provider);
}

bool resetResult(std::uint32_t result) {
    return result == DTL_E_NOT_INITIALIZED || result == DTL_E_CANCELLED;
}

std::uint32_t checkedHostStatus(VeskWrapper::BrowseProvider& provider) {
    return recovered(
        provider, [&] { return hostStatus(provider); },
        [](std::uint32_t result) { return result; });
}

AttemptGate& AttemptGate::instance() {
    static AttemptGate gate;
    return gate;
}

void AttemptGate::enter(bool alone) {
    std::unique_lock hold(mutex);
    if (alone) {
        ++aloneWaiting;
        changed.wait(hold, [&] { return together == 0 && !aloneRunning; });
        --aloneWaiting;
        aloneRunning = true;
    } else {
        changed.wait(hold, [&] { return aloneWaiting == 0 && !aloneRunning; });
        ++together;
    }
}

void AttemptGate::leave(bool alone) {
    {
        std::lock_guard hold(mutex);
        if (alone) {
            aloneRunning = false;
        } else {
            --together;
        }
    }
    changed.notify_all();
}

}  // namespace vesk
