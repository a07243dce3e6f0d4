#include "api/Residency.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace dtl::api {

void keepLibraryLoaded() {
#ifdef _WIN32
    // The module holding this function, pinned: FreeLibrary never unmaps it afterwards.
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(&keepLibraryLoaded), &self);
#endif
}

}  // namespace dtl::api
