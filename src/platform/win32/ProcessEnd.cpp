#include "platform/ProcessEnd.h"

#include <windows.h>

#include <atomic>

namespace VeskWrapper::platform {
namespace {

std::atomic<bool> ending{false};

}  // namespace

bool ProcessEnding() {
    return ending.load(std::memory_order_acquire);
}

}  // namespace VeskWrapper::platform

// The C runtime calls it before the library's exit handlers. A detach with `reserved` set is
// the process's exit; without it, a FreeLibrary while the threads still run.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_DETACH && reserved != nullptr) {
        VeskWrapper::platform::ending.store(true, std::memory_order_release);
    }
    return TRUE;
}
