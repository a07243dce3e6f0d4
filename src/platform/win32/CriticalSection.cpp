/*
 * Builds the lock as a Windows CRITICAL_SECTION inside the object's own raw storage, from
 * construction to destruction; entering, leaving and trying all reach it through native().
 */
#include "platform/CriticalSection.h"

#include <windows.h>

#include <new>

namespace VeskWrapper::platform {
namespace {

static_assert(sizeof(CRITICAL_SECTION) <= CriticalSection::kStorageSize);
static_assert(alignof(CRITICAL_SECTION) <= CriticalSection::kStorageAlignment);

CRITICAL_SECTION* native(unsigned char* storage) {
    return std::launder(reinterpret_cast<CRITICAL_SECTION*>(storage));
}

}  // namespace

// A critical section is re-entrant by nature: its owner may enter it again.
CriticalSection::CriticalSection() {
    // Placement new begins the object's lifetime in the storage, and Windows then initializes it
    // in place, where it must stay until deleted.
    InitializeCriticalSection(new (storage) CRITICAL_SECTION);
}

CriticalSection::~CriticalSection() {
    DeleteCriticalSection(native(storage));
}

void CriticalSection::Enter() {
    EnterCriticalSection(native(storage));
}

void CriticalSection::Leave() {
    LeaveCriticalSection(native(storage));
}

bool CriticalSection::TryEnter() {
    return TryEnterCriticalSection(native(storage)) != FALSE;
}

}  // namespace VeskWrapper::platform
