// Release of memory that the host library allocated and handed over.
#pragma once

namespace VeskWrapper::platform {

// Null does nothing.
void ReleaseHostMemory(void* memory);

}  // namespace VeskWrapper::platform
