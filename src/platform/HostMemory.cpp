#include "platform/HostMemory.h"

#include <atomic>
#include <cstdlib>

namespace VeskWrapper::platform {
namespace {

std::atomic<HostMemoryReleaser> installed{nullptr};

}  // namespace

// The host library allocates what it hands over with malloc, from the C runtime that both
// sides share: the C library on Linux, msvcrt.dll on Windows (every MinGW module uses it, also
// when linked statically), so the same free serves both platforms.
void ReleaseHostMemory(void* memory) {
    if (HostMemoryReleaser releaser = installed.load(std::memory_order_acquire)) {
        releaser(memory);
    } else {
        std::free(memory);
    }
}

void SetHostMemoryReleaser(HostMemoryReleaser releaser) {
    installed.store(releaser, std::memory_order_release);
}

}  // namespace VeskWrapper::platform
