// A lock that the holding thread may take again; it must release it as often as it took it.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace VeskWrapper::platform {

class CriticalSection {
public:
    // A thread that finds the lock held watches it for a short while before it sleeps: the
    // sections it guards are short, and sleeping costs both sides a system call and a wake-up
    // that take far longer than the section itself.
    void Enter() {
        const std::thread::id me = std::this_thread::get_id();
        if (owner.load(std::memory_order_relaxed) == me) {
            ++depth;
            return;
        }
        for (int spin = 0; spin < kSpins; ++spin) {
            if (owner.load(std::memory_order_relaxed) == std::thread::id() && mutex.try_lock()) {
                take(me);
                return;
            }
            pause();
        }
        mutex.lock();
        take(me);
    }
    void Leave() {
        if (--depth == 0) {
            owner.store(std::thread::id(), std::memory_order_relaxed);
            mutex.unlock();
        }
    }
    // Takes the lock only if no other thread holds it.
    bool TryEnter() {
        const std::thread::id me = std::this_thread::get_id();
        if (owner.load(std::memory_order_relaxed) == me) {
            ++depth;
            return true;
        }
        if (!mutex.try_lock()) {
            return false;
        }
        take(me);
        return true;
    }

private:
    static constexpr int kSpins = 512;

    void take(std::thread::id me) {
        owner.store(me, std::memory_order_relaxed);
        depth = 1;
    }
    static void pause() {
#if defined(__x86_64__) || defined(__i386__)
        _mm_pause();
#else
        std::this_thread::yield();
#endif
    }

    std::mutex mutex;
    // The holder, or no thread: only the holder stores its own id, so a thread reads its own
    // id here only while it holds the lock.
    std::atomic<std::thread::id> owner{};
    unsigned depth = 0;  // read and written by the holder only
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
