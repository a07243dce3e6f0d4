// The lock that serialises one generation of the host library (binding/Generation.h).
//
// THREADING CONTRACT OF THE WRAPPER
//
// 1. Every public operation of BrowseProvider may be called from any thread, several at once,
//    also while another thread resets or disposes the provider, and while the process exits.
//    ConcatenateRelativeCIPPath touches no shared state; DevicesCipPathCache is the
//    application's map, which callers that share it synchronise themselves.
// 2. The loaded host library is one immutable generation (library, entry points, this lock,
//    the registry of abandoned requests), published by the provider. An operation takes the
//    published one when it starts (after the reset it may run first); a completion record holds
//    the generation its request was sent on, and a late completion finds its lock there.
// 3. The published generation changes only while its own lock is held: a reset publishes its
//    successor, Dispose publishes none. So a thread that holds a generation's lock and finds it
//    still published knows that nobody replaces it meanwhile; this is how two disposals, or a
//    disposal and a reset, settle which of them acts, and why nothing loads after disposal.
// 4. A generation is freed when the last operation or completion record holding it lets go; its
//    library is shut down (DTL_UNINIT, unloaded) once, by the reset or disposal that replaced
//    it, and no entry point of it is called after that: serialised calls test it under this
//    lock, the others under the generation's guard (held shared per call, exclusively while it
//    shuts down).
// 5. This lock (re-entrant) is held by: the reset and disposal for their whole run, each
//    serialised host call (DTL_KELPO_GET_CHILDREN, DTL_ASA_MSG_CB, DTL_CreateDtsaFromPathString)
//    for that call, the completion callback, the waiter's last look after its waits, and every
//    access to the registry. It is re-entrant because DTL_UNINIT, called with it held, runs the
//    cancelled requests' completions on the same thread, as does a reply the host has at once.
// 6. Order: BrowseProvider's creation lock, then a generation's lock, then its guard, then the
//    leaf locks (the provider's published-generation and load-failure guards, the clock's
//    wake-up stripes). Never wait for this lock while holding the guard; never wait for a
//    completion while holding this lock (the callback needs it). The host library never waits,
//    inside an entry point, for a callback to finish.
// 7. `resetNeeded` belongs to a generation: an operation that met 19 on it sets it, and a reset
//    replaces only the published generation whose flag is set, so any number of threads asking
//    cause one reload, and a 19 from a generation already replaced causes none.
#pragma once

#include <atomic>
#include <thread>

#include "binding/CheckedBuild.h"
#include "platform/CriticalSection.h"

namespace VeskWrapper::binding {

class ConcurrencyLock {
public:
    void Enter() {
        section.Enter();
        if (depth++ == 0) {
            owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
        }
    }
    void Leave() {
        if (--depth == 0) {
            owner.store(std::thread::id(), std::memory_order_relaxed);
        }
        section.Leave();
    }
    bool TryEnter() {
        if (!section.TryEnter()) {
            return false;
        }
        if (depth++ == 0) {
            owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
        }
        return true;
    }
    // Only this thread can have stored its own id, so the answer is exact for it.
    bool HeldByThisThread() const {
        return owner.load(std::memory_order_relaxed) == std::this_thread::get_id();
    }

    class Hold {
    public:
        explicit Hold(ConcurrencyLock& held) : lock(held) { lock.Enter(); }
        ~Hold() { lock.Leave(); }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        ConcurrencyLock& lock;
    };

private:
    platform::CriticalSection section;
    int depth = 0;  // changed only by the holder
    std::atomic<std::thread::id> owner{};
};

}  // namespace VeskWrapper::binding
