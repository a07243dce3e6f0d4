// Operations done again when a reset of the host library may have spoiled them.
#include "binding/ProviderImpl.h"

namespace VeskWrapper {
namespace binding {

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

}  // namespace binding
namespace {

// An attempt inside an attempt is made once: the outer one repeats, and a repeated attempt,
// which waits for every other one to end, would otherwise wait for itself.
thread_local bool insideAnAttempt = false;

}  // namespace

// Not initialised, and cancelled by the uninitialisation.
bool BrowseProvider::IsResetResult(std::uint32_t result) {
    return result == DTL_E_NOT_INITIALIZED || result == DTL_E_CANCELLED;
}

int BrowseProvider::RunRecovered(const std::function<std::uint32_t()>& attempt) {
    if (insideAnAttempt) {
        attempt();
        return 1;
    }
    for (int made = 1;; ++made) {
        const binding::AttemptGate::Hold hold(impl->gate, made > 1);
        const std::uint64_t resets = ResetCount();
        insideAnAttempt = true;
        std::uint32_t result = 0;
        try {
            result = attempt();
        } catch (...) {
            insideAnAttempt = false;
            throw;
        }
        insideAnAttempt = false;
        // A second 19 in a row is no sign that nothing can be recovered: an operation spoiled
        // by another's reset may meet a one-off 19 of its own when done again. The bound alone
        // ends the attempts at a host library that cannot start.
        if (made == RecoveryAttempts || !LastLoadFailure().empty()) {
            return made;
        }
        // The reset that the attempt asked for is made now, inside this span, not in the next
        // operation's.
        impl->AfterAskedReset();
        if (ResetCount() == resets && !IsResetResult(result)) {
            return made;
        }
    }
}

}  // namespace VeskWrapper
