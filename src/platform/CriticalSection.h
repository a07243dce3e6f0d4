// A lock that the holding thread may take again; it must release it as often as it took it.
// Each platform builds it on its own re-entrant lock (posix/, win32/). The storage is sized for
// either, so that no system header reaches the users of this one.
#pragma once

#include <cstddef>

namespace VeskWrapper::platform {

class CriticalSection {
public:
    CriticalSection();
    ~CriticalSection();
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void Enter();
    void Leave();
    // Takes the lock only if no other thread holds it.
    bool TryEnter();

    static constexpr std::size_t kStorageSize = 64;
    // A fixed number, not alignof(std::max_align_t), which is not the same in every file of
    // a 32-bit MinGW build (8 in some, 16 in others): a lock inside a record must give the
    // record one layout in every file that sees it.
    static constexpr std::size_t kStorageAlignment = 16;

private:
    alignas(kStorageAlignment) unsigned char storage[kStorageSize];
};

// Holds a critical section for one scope.
class CriticalSectionHold {
public:
    explicit CriticalSectionHold(CriticalSection& held) : section(held) { section.Enter(); }
    ~CriticalSectionHold() { section.Leave(); }
    CriticalSectionHold(const CriticalSectionHold&) = delete;
    CriticalSectionHold& operator=(const CriticalSectionHold&) = delete;

private:
    CriticalSection& section;
};

}  // namespace VeskWrapper::platform
