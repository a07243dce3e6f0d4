// Creating, resetting and disposing of the host library's generations.
#include <optional>

#include "binding/ProviderImpl.h"

namespace VeskWrapper::binding {

void ProviderImpl::InitDtl() {
    std::lock_guard creating(creation);
    const auto present = Current();
    if (present != nullptr && present->Loaded()) {
        return;
    }
    // A generation whose load failed is replaced like a reset would, holding its lock.
    std::optional<ConcurrencyLock::Hold> hold;
    if (present != nullptr) {
        hold.emplace(present->concurencyLock);
        if (!IsCurrent(*present)) {
            return;  // a reset replaced it meanwhile
        }
    }
    std::string failure;
    auto next = Generation::Load(failure);
    SetLoadFailure(std::move(failure));
    Publish(present, std::move(next));
}

void ProviderImpl::UninitDtl() {
    // Each round that finds its generation replaced found a reset that published a successor
    // meanwhile: that one is disposed next.
    for (;;) {
        const auto present = Current();
        if (present == nullptr) {
            return;
        }
        ConcurrencyLock::Hold hold(present->concurencyLock);
        if (IsCurrent(*present)) {
            Publish(present, nullptr);
            present->ShutDown();
            return;
        }
    }
}

void ProviderImpl::ResetDtl() {
    const auto present = Current();
    if (present == nullptr) {
        return;
    }
    ConcurrencyLock::Hold hold(present->concurencyLock);
    try {
        // A generation already replaced was reset (or disposed) by another thread.
        if (!present->resetNeeded.load() || !IsCurrent(*present)) {
            return;
        }
        resetCount.fetch_add(1);
        present->ShutDown();
        std::string failure;
        auto next = Generation::Load(failure);
        SetLoadFailure(std::move(failure));
        next->resetNeeded.store(!next->Loaded());  // a failed reload goes on asking
        Publish(present, std::move(next));
    } catch (...) {
        // A reset never fails towards its caller.
    }
}

}  // namespace VeskWrapper::binding
