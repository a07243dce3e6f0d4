// The process-wide lock that serialises the host library: created by InitDtl, deleted by
// UninitDtl, shared by every provider object.
#pragma once

#include <atomic>

#include "platform/CriticalSection.h"

namespace VeskWrapper {

extern std::atomic<platform::CriticalSection*> concurencyLock;

}  // namespace VeskWrapper
