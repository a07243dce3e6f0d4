// The library's global state. Created on first use and never destroyed, so that calls made
// while the process exits (a caller's clean-up calling DTL_UNINIT) find it intact.
//
// THREADING CONTRACT OF THE HOST LIBRARY
//
// Every entry point may run on any number of threads at once, also while another thread runs
// DTL_INIT_QMX_EX or DTL_UNINIT. An entry point works on the Session it copied out of Library
// at its start (a shared pointer), so a concurrent DTL_UNINIT never frees what it uses: it
// answers from the old session, whose closed request table refuses new requests with 19 and
// whose stopped drivers end their waits with 19. Completion
// functions run on the sending thread inside DTL_ASA_MSG_CB, before it returns, for a SIM
// reply that is due at once (no lock of the library held then, so the function may call any
// entry point, DTL_ASA_MSG_CB again included); on the SIM driver's reply thread for a later
// reply or a time-out; on the ENIP I/O thread; or, when DTL_UNINIT cancels them, on the
// thread calling DTL_UNINIT.
//
// The locks. None is ever held while a completion function runs or while an entry point
// waits, and none is taken while holding another, except as noted; so there is no order to
// keep beyond "leaf locks last".
//
//   Library::mutex_             the current session pointer, swapped by initialise() and
//                               uninitialise(), which hand it to the stripes under it. Nothing
//                               else is called under it: a session that lost the race to
//                               another initialisation is shut down, and the cancelled requests
//                               completed, after it is let go.
//   Library::Stripe::mutex      one stripe's share of the session: copied out by session() (a
//                               thread reads its own stripe), replaced under Library::mutex_.
//   HandleTable::Shard::mutex   the targets and address records of one shard: one insert,
//                               lookup or erase.
//   RequestTable::mutex_        the requests in flight of a session: a request leaves the
//                               table under it, and is completed after it is let go, so each
//                               is completed exactly once (reply, time-out or cancellation).
//   sim::ReplyQueue::State::    the answers waiting for their time and the thread's "ended"
//   mutex                       flag; the reply thread lets go of it before it completes a
//                               request.
//   sim::StopSignal, SimDriver::scanMutex_, sim::ScriptProgress::mutex_,
//   enip::EnipBrowse::mutex_    scan ends and browse results; waits on their condition
//                               variables are bounded by the call's time-out and end at once
//                               when the session shuts down.
//   enip::IoThread::Core::mutex only the I/O thread's "ended" flag. Everything else of the ENIP
//                               drivers (sockets, timers, sessions) lives on the I/O thread and
//                               needs no lock: other threads post work to it.
//   Library::failureMutex_      the last initialisation's failure: one read or one update.
//   the diagnostic channel's    one whole line written (api/Diagnostics.h).
//   mutex
//
// Waits inside entry points: children and explore calls wait for a scan or a discovery at
// most their time-out; DTL_UNINIT ends those waits (StopSignal, EnipBrowse::stop) and returns
// without waiting for a completion that is running: its caller may hold the lock that the
// completion needs. Its only waits are for the ENIP I/O thread to finish the work already
// posted and for the SIM reply threads to finish the completion they are running, each bounded
// (enip::kStopWait, sim::ReplyQueue::kStopWait) and skipped on that thread itself; a thread
// still busy then is left to end on its own (the library is linked never to be unloaded, so it
// returns into mapped code). No entry point waits for a completion function, and none calls one
// while holding a lock of the library.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "api/HandleTable.h"
#include "api/Session.h"

namespace dtl::api {

class Library {
public:
    static Library& instance();

    // The current initialisation; null when the library is not initialised.
    std::shared_ptr<Session> session() const;
    HandleTable& handles() { return handles_; }

    int32_t initialise(uint32_t maxDrivers);

    // Why the last initialisation failed: its status and reason (DTL_GetInitFailure_s); 0 and
    // no reason when the last one succeeded or none failed yet.
    struct InitFailure {
        int32_t status = DTL_SUCCESS;
        std::string reason;
    };
    InitFailure initFailure() const;
    // Cancels the pending requests on the calling thread, without any lock held.
    int32_t uninitialise();

private:
    Library() = default;

    // Every entry point takes the current session, on whatever thread calls it. Each thread
    // takes it from a stripe of its own: a share of the session with a count of its own, so
    // that threads calling at once do not contend for one reference count. A stripe's mutex
    // is a leaf lock held for one copy; mutex_ (initialise, uninitialise) is taken before it.
    struct alignas(64) Stripe {
        std::mutex mutex;
        std::shared_ptr<Session> share;
    };
    static constexpr size_t kStripes = 16;
    void setStripes(const std::shared_ptr<Session>& session);
    // Keeps the failure, and writes its reason on standard error when it differs from the
    // one kept: a caller that initialises again and again (a reset after each "not
    // initialised") gets the line once.
    void recordInitFailure(InitFailure failure);

    std::mutex mutex_;
    std::shared_ptr<Session> session_;
    mutable std::array<Stripe, kStripes> stripes_;
    std::atomic<uint64_t> nextGeneration_{1};
    mutable std::mutex failureMutex_;
    InitFailure initFailure_;
    HandleTable handles_;
};

}  // namespace dtl::api
