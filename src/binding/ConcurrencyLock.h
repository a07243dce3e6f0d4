// The process-wide lock that serialises the host library: created by InitDtl, taken out of use
// by UninitDtl, shared by every provider object.
//
// THREADING CONTRACT OF THE WRAPPER
//
// Every public operation of BrowseProvider may be called from any number of threads at once,
// also while another thread resets, initialises or disposes the provider. Completions of CIP
// requests (cipCallbackProc) arrive on threads of the host library, on the sending thread
// inside DTL_ASA_MSG_CB when the host has the reply at once (the callback then takes
// concurencyLock again, which the send holds), or on the thread that calls DTL_UNINIT when it
// cancels them. ConcatenateRelativeCIPPath touches no shared state.
// DevicesCipPathCache is the application's map: the provider never reads or writes it, and
// callers that share it synchronise it themselves.
//
// The locks, in the order in which they are taken (a lock is only ever taken while holding
// the ones above it, never the other way round):
//
//   BrowseProvider::syncRoot (mutex)
//       Protects the creation of the single provider (Instance). Held while the constructor
//       loads the host library, so it is above everything else.
//
//   concurencyLock (re-entrant critical section, this pointer)
//       Protects the load, reset and unload sequences (InitDtl, ResetDtl, UninitDtl, with
//       `initialized` and `resetNeeded` as they change there), each serialised host call
//       (DTL_KELPO_GET_CHILDREN, DTL_ASA_MSG_CB, DTL_CreateDtsaFromPathString: held for that one
//       call), and the registry `abandonedCalls`: the waiter's last look after its waits, the
//       completion callback's lookup and fill-in, and Removeabandoned. It is re-entrant because
//       DTL_UNINIT, called with it held, runs the cancelled requests' completions on the same
//       thread, and those take it again; so does a reply that the host has at once. The
//       completion records need no lock (CompletionRecords).
//       Forbidden while holding it: waiting for a completion (the callback needs this lock:
//       doCipCall waits with nothing held and takes it only for its last look), and taking
//       syncRoot. The host library never waits, inside an entry point, for a callback to
//       finish, so a serialised call cannot deadlock against a completion.
//
//   BrowseProvider::libraryGuard (shared mutex)
//       Protects the loaded library and its entry point pointers against unloading. Each host
//       call made without concurencyLock holds it shared for that call (withLoadedLibrary:
//       DTL_KELPO_EXPLORE_PATH, the driver list, DTL_DestroyDtsa); a CIP path conversion holds
//       it shared across its target calls, so that a reset cannot strand its target. ResetDtl,
//       InitDtl and UninitDtl hold it exclusively, with concurencyLock already held, while they
//       unload and load.
//       Forbidden while holding it (shared): waiting for concurencyLock and calling ResetDtl. A
//       reset on another thread holds concurencyLock and waits for the guard; a thread holding
//       the guard that waited for the lock would deadlock with it. So the guard is taken per
//       host call, never around an operation, and a host call that answers 19 only sets
//       `resetNeeded`: the reset runs later with nothing held (at the start of the next
//       operation, or between GetChildren's retries).
//       The completion callback never takes the guard.
//
//   Leaf locks, held for one short step and never while taking another lock or calling out:
//       BrowseProvider::loadFailureGuard (the last load failure text), and the clock's wake-up
//       stripes (platform::Clock, between a flag check and a wait or signal).
//
// `initialized` and `resetNeeded` are atomics: operations read them without a lock to decide
// whether to call at all, and read `initialized` again under the lock or the guard before a
// host call, since a reset may have failed to reload the library meanwhile.
//
// THE RETIRED LOCK
//
// A completion may have read the concurencyLock pointer just before UninitDtl took the lock
// out of use, and be about to take it; so UninitDtl never deletes that lock. After the library
// is unloaded it moves it to `retiredLock`, and the next InitDtl takes the retired lock into
// use again rather than making a new one: the same lock object serves lifecycle after
// lifecycle, and a late completion always takes a live lock. An InitDtl that finds a lock still
// present (left by an InitDtl whose load failed, so nobody holds it and no request went out
// under it) puts the retired lock (or a new one) in its place and retires the present one. A
// retired lock is deleted only when another is retired in its place, which happens only to such
// a lock of a failed load; so at most one retired lock exists. Removeabandoned, which may run
// during disposal after UninitDtl, holds the retired lock when there is no current one, because
// that is the lock a late completion reading the registry holds.
#pragma once

#include <atomic>

#include "platform/CriticalSection.h"

namespace VeskWrapper {

extern std::atomic<platform::CriticalSection*> concurencyLock;
// The lock UninitDtl last took out of use, kept for a completion still on its way to it.
extern std::atomic<platform::CriticalSection*> retiredLock;

}  // namespace VeskWrapper
