// The lock that serialises one generation of the host library (binding/Generation.h).
//
// THREADING CONTRACT OF THE WRAPPER
//
// 1. Every public operation of BrowseProvider may be called from any thread, several at once,
//    also while another thread resets or disposes the provider, and while the process exits.
//    ConcatenateRelativeCIPPath touches no shared state; DevicesCipPathCache is the
//    application's map, which callers that share it synchronise themselves.
// 2. A loaded host library is one generation (Generation.h: library, entry points, this lock,
//    the registry of abandoned requests), which the provider publishes. Every host call is made
//    on a generation taken from the provider: at the start of the operation, after the reset
//    it may make first, and again for each attempt of a retry series and for each request. A
//    completion record holds the generation its request was sent on; a late completion finds
//    its lock and registry there, never through the provider.
// 3. The published generation changes only while its own lock is held (or, where none is
//    published, the provider's creation lock): a reset publishes a successor, Dispose none. A
//    thread holding a generation's lock that finds it still published knows nobody replaces
//    it meanwhile; so of two disposals, or a disposal and a reset, one acts and the other finds
//    the outcome, and nothing loads after disposal.
// 4. A generation is freed when the last operation or completion record holding it lets go.
//    The reset or disposal that replaces it shuts its library down (DTL_UNINIT, unload), once;
//    after that no entry point of it is called: serialised calls test it under this lock, the
//    others under the generation's guard, held shared per call (across the target calls of one
//    CIP path conversion) and exclusively by the shut-down.
// 5. This lock (re-entrant) is held: by a reset for its whole run (and by InitDtl when it
//    replaces a generation whose load failed), by a disposal while it publishes none and shuts
//    down, by each serialised host call (DTL_KELPO_GET_CHILDREN,
//    DTL_ASA_MSG_CB, DTL_CreateDtsaFromPathString) for that call, by the completion callback,
//    by the waiter's last look after its waits, and for every access to the registry. It is
//    re-entrant because DTL_UNINIT, called with it held, runs the cancelled requests'
//    completions on the same thread, as does a reply that the host has at once. The completion
//    records themselves need no lock (CompletionRecords.h).
// 6. Order: the creation of the single instance, then the provider's creation lock, then a
//    generation's lock, then its guard, then leaf locks (the published generation, the last
//    load failure; the clock's wake-up takes none). Never wait for this lock while holding the
//    guard; never wait for a completion while holding this lock (the callback needs it). The
//    host library never waits, inside an entry point, for a callback to finish. RunRecovered's
//    gate is held across whole operations, outside all of these.
// 7. `resetNeeded` belongs to a generation: an operation that met 19 on it sets it there, and a
//    reset replaces only a published generation whose flag is set. So any number of threads
//    asking cause one reload, and a 19 from a generation already replaced causes none.
//
// Where it is cheap, debug and sanitizer builds check these rules as they run (VESK_CHECK):
// the shut-down and the publication are made holding the lock they need.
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
