// A lock that the holding thread may take again; it must release it as often as it took it.
#pragma once

#include <mutex>

namespace VeskWrapper::platform {

class CriticalSection {
  public:
    void Enter() { mutex.lock(); }
    void Leave() { mutex.unlock(); }
    // Takes the lock only if no other thread holds it.
    bool TryEnter() { return mutex.try_lock(); }

  private:
    std::recursive_mutex mutex;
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
