#include <optional>

#include "VeskWrapper/BrowseProvider.h"
#include "binding/ConcurrencyLock.h"

namespace VeskWrapper {

// The records still registered are not released. Completions read the registry holding
// concurencyLock, or, when one arrives just after UninitDtl, the lock it retired: releasing the
// registry holds the same lock, so that it may be called at any time, not only in disposal.
void BrowseProvider::Removeabandoned() {
    platform::CriticalSection* lock = concurencyLock.load(std::memory_order_acquire);
    if (lock == nullptr) {
        lock = retiredLock.load(std::memory_order_acquire);
    }
    std::optional<platform::CriticalSectionHold> hold;
    if (lock != nullptr) {
        hold.emplace(*lock);
    }
    abandonedCalls.reset();
}

}  // namespace VeskWrapper
