#include "platform/HostMemory.h"

#include <cstdlib>

namespace VeskWrapper::platform {

// The host library allocates what it hands over with malloc.
void ReleaseHostMemory(void* memory) { std::free(memory); }

}  // namespace VeskWrapper::platform
