// The load sequence, and the one shut-down of a generation.
#include "binding/Generation.h"

#include <array>
#include <cstring>
#include <mutex>
#include <string>

#include "binding/EntryPointNames.h"

namespace VeskWrapper::binding {
namespace {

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
        entryPoint<DTL_GetInitFailure_s_FN>(library.EntryPoint(kInitFailureName));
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

std::shared_ptr<Generation> Generation::Load(std::string& failure) {
    auto made = std::make_shared<Generation>();
    std::string loaderMessage;
    auto library = platform::Library::Load(kHostLibraryFileName, loaderMessage);
    if (!library) {
        failure = "the host library did not load: " + loaderMessage;
        return made;
    }
    std::array<void*, std::size(kEntryPointNames)> found{};
    for (std::size_t i = 0; i < found.size(); ++i) {
        found[i] = library->EntryPoint(kEntryPointNames[i]);
        // A library without one of the entry points counts as not loaded: nothing may ever be
        // called through an absent entry point. Destroying `library` unloads it again.
        if (found[i] == nullptr) {
            failure = std::string("the host library has no entry point ") + kEntryPointNames[i];
            return made;
        }
    }
    EntryPoints& e = made->entryPoints;
    e.dtlInit = entryPoint<DTL_INIT_QMX_EX_FN>(found[0]);
    e.dtlGetChildren = entryPoint<DTL_KELPO_GET_CHILDREN_FN>(found[1]);
    e.dtlUninit = entryPoint<DTL_UNINIT_FN>(found[2]);
    e.dtlCreateDtsaFromPath = entryPoint<DTL_CreateDtsaFromPathString_FN>(found[3]);
    e.dtlDestroyDtsa = entryPoint<DTL_DestroyDtsa_FN>(found[4]);
    e.dtlSendMessage = entryPoint<DTL_ASA_MSG_CB_FN>(found[5]);
    e.dtlExplorePath = entryPoint<DTL_KELPO_EXPLORE_PATH_FN>(found[6]);
    e.dtlGetDriverList = entryPoint<DTL_DRIVER_LIST_EX_FN>(found[7]);
    e.dtlSetDriverListEntry = entryPoint<DTL_SetDriverListEntryType_FN>(found[8]);
    e.dtlCreateTargetFromPathString = entryPoint<DTL_CreateTargetFromPathString_FN>(found[9]);
    e.dtlCreateDtsaFromTarget = entryPoint<DTL_CreateDtsaFromTarget_FN>(found[10]);
    e.dtlGetTargetSrvrName_S = entryPoint<DTL_GetTargetName_FN>(found[11]);
    e.dtlGetTargetDrvrName_S = entryPoint<DTL_GetTargetName_FN>(found[12]);
    e.dtlDestroyTarget = entryPoint<DTL_DestroyTarget_FN>(found[13]);
    e.dtlInit(0, kInitMaxDrivers, kInitOptions);  // its status is not looked at
    failure = startFailure(*library);
    made->library = std::move(library);
    made->loaded = true;
    return made;
}

void Generation::ShutDown() {
    VESK_CHECK(concurencyLock.HeldByThisThread());
    // Completions that DTL_UNINIT cancels run on this thread and take concurencyLock again.
    std::unique_lock hold(libraryGuard);
    if (!Loaded() || shutDown) {
        return;
    }
    shutDown = true;
    entryPoints.dtlUninit(0);
    entryPoints = {};
    library.reset();
}

}  // namespace VeskWrapper::binding
