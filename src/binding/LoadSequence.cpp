// Loading, initialising, resetting and unloading the host library.
#include <array>
#include <cstring>
#include <optional>
#include <string>

#include "VeskWrapper/BrowseProvider.h"
#include "binding/ConcurrencyLock.h"
#include "binding/EntryPointNames.h"
#include "platform/Library.h"

namespace VeskWrapper {

std::atomic<platform::CriticalSection*> concurencyLock{nullptr};
std::atomic<platform::CriticalSection*> retiredLock{nullptr};

namespace {

platform::CriticalSection* freshLock() {
    platform::CriticalSection* lock = retiredLock.exchange(nullptr);
    return lock != nullptr ? lock : new platform::CriticalSection();
}

template <typename Function>
Function entryPoint(void* address) {
    Function function = nullptr;
    static_assert(sizeof(function) == sizeof(address));
    std::memcpy(&function, &address, sizeof(function));
    return function;
}

// Why a loaded host library did not start, where it can tell: through its optional export,
// which other host libraries lack.
std::string startFailure(const platform::Library& library) {
    const auto initFailure =
        entryPoint<DTL_GetInitFailure_s_FN>(library.EntryPoint(binding::kInitFailureName));
    if (initFailure == nullptr) {
        return {};
    }
    char reason[1024] = {};
    const DTL_RETVAL status = initFailure(reason, sizeof reason);
    if (status == DTL_SUCCESS) {
        return {};
    }
    return "the host library did not start: DTL_INIT_QMX_EX answered " + std::to_string(status) +
           ": " + reason;
}

}  // namespace

// Runs with concurencyLock held and libraryGuard held exclusively.
void BrowseProvider::runLoadSequence() {
    std::string loadFailure;
    auto library = platform::Library::Load(binding::kHostLibraryFileName, loadFailure);
    if (!library) {
        setLoadFailure("the host library did not load: " + loadFailure);
        return;
    }
    std::array<void*, std::size(binding::kEntryPointNames)> found{};
    for (std::size_t i = 0; i < found.size(); ++i) {
        found[i] = library->EntryPoint(binding::kEntryPointNames[i]);
        // A library without one of the entry points counts as not loaded: nothing may ever be
        // called through an absent entry point. Destroying `library` unloads it again.
        if (found[i] == nullptr) {
            setLoadFailure(std::string("the host library has no entry point ") +
                           binding::kEntryPointNames[i]);
            return;
        }
    }
    dtlInit = entryPoint<DTL_INIT_QMX_EX_FN>(found[0]);
    dtlGetChildren = entryPoint<DTL_KELPO_GET_CHILDREN_FN>(found[1]);
    dtlUninit = entryPoint<DTL_UNINIT_FN>(found[2]);
    dtlCreateDtsaFromPath = entryPoint<DTL_CreateDtsaFromPathString_FN>(found[3]);
    dtlDestroyDtsa = entryPoint<DTL_DestroyDtsa_FN>(found[4]);
    dtlSendMessage = entryPoint<DTL_ASA_MSG_CB_FN>(found[5]);
    dtlExplorePath = entryPoint<DTL_KELPO_EXPLORE_PATH_FN>(found[6]);
    dtlGetDriverList = entryPoint<DTL_DRIVER_LIST_EX_FN>(found[7]);
    dtlSetDriverListEntry = entryPoint<DTL_SetDriverListEntryType_FN>(found[8]);
    dtlCreateTargetFromPathString = entryPoint<DTL_CreateTargetFromPathString_FN>(found[9]);
    dtlCreateDtsaFromTarget = entryPoint<DTL_CreateDtsaFromTarget_FN>(found[10]);
    dtlGetTargetSrvrName_S = entryPoint<DTL_GetTargetName_FN>(found[11]);
    dtlGetTargetDrvrName_S = entryPoint<DTL_GetTargetName_FN>(found[12]);
    dtlDestroyTarget = entryPoint<DTL_DestroyTarget_FN>(found[13]);
    dtlInstance = std::move(library);

    dtlInit(0, binding::kInitMaxDrivers, binding::kInitOptions);  // its status is not looked at
    setLoadFailure(startFailure(*dtlInstance));
    initialized.store(true, std::memory_order_release);
    resetNeeded.store(false);
}

void BrowseProvider::setLoadFailure(std::string failure) {
    std::lock_guard hold(loadFailureGuard);
    lastLoadFailure = std::move(failure);
}

std::string BrowseProvider::LastLoadFailure() const {
    std::lock_guard hold(loadFailureGuard);
    return lastLoadFailure;
}

void BrowseProvider::clearEntryPoints() {
    dtlInit = nullptr;
    dtlGetChildren = nullptr;
    dtlUninit = nullptr;
    dtlCreateDtsaFromPath = nullptr;
    dtlDestroyDtsa = nullptr;
    dtlSendMessage = nullptr;
    dtlExplorePath = nullptr;
    dtlGetDriverList = nullptr;
    dtlSetDriverListEntry = nullptr;
    dtlCreateTargetFromPathString = nullptr;
    dtlCreateDtsaFromTarget = nullptr;
    dtlGetTargetSrvrName_S = nullptr;
    dtlGetTargetDrvrName_S = nullptr;
    dtlDestroyTarget = nullptr;
}

// Runs with libraryGuard held exclusively, after `initialized` was cleared.
void BrowseProvider::unloadLibrary() {
    if (dtlUninit != nullptr) {
        dtlUninit(0);
    }
    clearEntryPoints();
    dtlInstance.reset();
}

void BrowseProvider::InitDtl() {
    if (isTest || initialized.load(std::memory_order_acquire)) {
        return;
    }
    // A lock left by an earlier InitDtl whose load failed is retired: nobody holds it, as at
    // most one provider is initialised at a time, but a late completion might still reach it.
    if (platform::CriticalSection* previous = concurencyLock.exchange(freshLock())) {
        delete retiredLock.exchange(previous);
    }
    platform::CriticalSectionHold hold(*concurencyLock.load());
    std::unique_lock guard(libraryGuard);
    runLoadSequence();
}

void BrowseProvider::UninitDtl() {
    if (isTest || !initialized.load(std::memory_order_acquire)) {
        return;
    }
    {
        // The same order as a reset: the process-wide lock, then the guard. Completions that
        // DTL_UNINIT cancels run on this thread and take the lock again.
        platform::CriticalSection* lock = concurencyLock.load(std::memory_order_acquire);
        std::optional<platform::CriticalSectionHold> hold;
        if (lock != nullptr) {
            hold.emplace(*lock);
        }
        std::unique_lock guard(libraryGuard);
        initialized.store(false, std::memory_order_release);
        unloadLibrary();
    }
    // Taken out of use only after the library is gone, and kept for a completion that was
    // already on its way to it.
    delete retiredLock.exchange(concurencyLock.exchange(nullptr));
}

void BrowseProvider::ResetDtl() {
    platform::CriticalSection* lock = concurencyLock.load(std::memory_order_acquire);
    if (lock == nullptr) {
        return;
    }
    platform::CriticalSectionHold hold(*lock);
    try {
        if (!resetNeeded.load()) {
            return;
        }
        std::unique_lock guard(libraryGuard);
        resetCount.fetch_add(1);
        if (initialized.load(std::memory_order_acquire)) {
            initialized.store(false, std::memory_order_release);
            unloadLibrary();
        }
        runLoadSequence();
    } catch (...) {
        // A reset never fails towards its caller; the flags keep the values they reached.
    }
}

}  // namespace VeskWrapper
