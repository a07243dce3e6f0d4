/*
 * Holds the one current session and replaces it on initialisation and shutdown. `mutex_` guards
 * `session_` and the rewriting of the stripes; entry points read only a stripe, so they do not
 * wait for that mutex. Building a session, shutting it down and completing its requests happen
 * outside the lock. The last initialisation failure is kept apart, under its own mutex.
 */
#include "api/Library.h"

#include <string>

#include "api/Diagnostics.h"

namespace dtl::api {

// Never deleted, so no destructor runs at process exit while other threads may still call in.
Library& Library::instance() {
    static Library* const library = new Library();
    return *library;
}

// Each thread takes the next stripe number on its first call and keeps it. The returned share
// keeps the session alive even if it is uninitialised meanwhile.
std::shared_ptr<Session> Library::session() const {
    static std::atomic<size_t> nextStripe{0};
    thread_local const size_t mine = nextStripe++ % kStripes;
    Stripe& stripe = stripes_[mine];
    std::lock_guard hold(stripe.mutex);
    return stripe.share;
}

// Called with `mutex_` held. Separate counts let threads on different stripes copy their share
// without touching one common counter.
void Library::setStripes(const std::shared_ptr<Session>& session) {
    for (Stripe& stripe : stripes_) {
        // A share: its own count (in the holder), pointing at the session.
        std::shared_ptr<Session> share;
        if (session) {
            auto holder = std::make_shared<std::shared_ptr<Session>>(session);
            share = std::shared_ptr<Session>(holder, session.get());
        }
        std::lock_guard hold(stripe.mutex);
        stripe.share.swap(share);
    }  // the share replaced is released here, without the stripe's lock
}

int32_t Library::initialise(uint32_t maxDrivers) {
    if (session()) {
        return DTL_SUCCESS;
    }
    if (maxDrivers == 0 || maxDrivers > DTL_MAX_DRIVERS) {
        maxDrivers = DTL_MAX_DRIVERS;
    }
    Configuration config = loadConfiguration();
    std::string error = std::move(config.error);
    std::shared_ptr<Session> fresh;
    if (error.empty()) {
        // A generation number is used up even when creation fails or the session turns out
        // surplus, so handles of two sessions do not share one.
        fresh = Session::create(nextGeneration_++, maxDrivers, std::move(config), error);
    }
    if (!fresh) {
        recordInitFailure({DTL_E_BAD_CONFIGURATION, std::move(error)});
        return DTL_E_BAD_CONFIGURATION;
    }
    recordInitFailure({});
    std::shared_ptr<Session> surplus;
    {
        std::lock_guard hold(mutex_);
        if (session_) {
            surplus = std::move(fresh);  // another thread initialised meanwhile; its session stands
        } else {
            session_ = fresh;
            setStripes(session_);
        }
    }
    // Outside the lock: shutting a session down takes the locks of its parts.
    if (surplus) {
        surplus->shutdown();
    } else {
        diagnose("initialised: generation " + std::to_string(fresh->generation()) + ", " +
                 std::to_string(fresh->drivers().size()) + " drivers");
    }
    return DTL_SUCCESS;
}

Library::InitFailure Library::initFailure() const {
    std::lock_guard hold(failureMutex_);
    return initFailure_;
}

void Library::recordInitFailure(InitFailure failure) {
    bool repeated = false;
    std::string reason = failure.reason;
    {
        std::lock_guard hold(failureMutex_);
        // Compared before the old reason is overwritten: the same failure repeated is not echoed
        // to stderr again.
        repeated = failure.reason == initFailure_.reason;
        initFailure_ = std::move(failure);
    }
    if (!reason.empty()) {
        diagnose(reason, repeated ? Echo::None : Echo::Stderr);
    }
}

int32_t Library::uninitialise() {
    std::shared_ptr<Session> ending;
    {
        std::lock_guard hold(mutex_);
        // Taken out under the lock, so of two concurrent calls only one gets the session and the
        // other returns DTL_E_NOT_INITIALIZED.
        ending = std::move(session_);
        session_.reset();
        setStripes(nullptr);
    }
    if (!ending) {
        return DTL_E_NOT_INITIALIZED;
    }
    auto pending = ending->shutdown();
    diagnose("uninitialised: generation " + std::to_string(ending->generation()) + ", " +
             std::to_string(pending.size()) + " requests cancelled");
    for (const auto& completion : pending) {
        complete(completion, Outcome{DTL_E_CANCELLED, {}, {}});
    }
    return DTL_SUCCESS;
}

}  // namespace dtl::api
