/*
 * Builds the lock as a std::recursive_mutex inside the object's own raw storage, so construction
 * and destruction are explicit calls here.
 */
#include "platform/CriticalSection.h"

#include <mutex>
#include <new>

namespace VeskWrapper::platform {
namespace {

using Native = std::recursive_mutex;
static_assert(sizeof(Native) <= CriticalSection::kStorageSize);
static_assert(alignof(Native) <= CriticalSection::kStorageAlignment);

Native& native(unsigned char* storage) {
    // The storage is declared as bytes; launder gives a valid pointer to the mutex constructed
    // there.
    return *std::launder(reinterpret_cast<Native*>(storage));
}

}  // namespace

CriticalSection::CriticalSection() {
    new (storage) Native();
}

CriticalSection::~CriticalSection() {
    native(storage).~Native();
}

void CriticalSection::Enter() {
    native(storage).lock();
}

void CriticalSection::Leave() {
    native(storage).unlock();
}

bool CriticalSection::TryEnter() {
    return native(storage).try_lock();
}

}  // namespace VeskWrapper::platform
