// Release of memory that the host library allocated and handed over.
#pragma once

namespace VeskWrapper::platform {

// Null does nothing.
void ReleaseHostMemory(void* memory);

using HostMemoryReleaser = void (*)(void* memory);
// Replaces the release function (null restores the platform's own), so that tests can see
// what is released and in which order. Not for use while host memory is being released.
void SetHostMemoryReleaser(HostMemoryReleaser releaser);

}  // namespace VeskWrapper::platform
