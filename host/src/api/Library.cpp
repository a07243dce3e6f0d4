#include "api/Library.h"

#include <cstdio>

namespace dtl::api {

Library& Library::instance() {
    static Library* const library = new Library();
    return *library;
}

std::shared_ptr<Session> Library::session() const {
    std::lock_guard hold(mutex_);
    return session_;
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
        fresh = Session::create(nextGeneration_++, maxDrivers, std::move(config), progress_, error);
    }
    if (!fresh) {
        std::fprintf(stderr, "dtl_torve: %s\n", error.c_str());
        return DTL_E_BAD_CONFIGURATION;
    }
    std::lock_guard hold(mutex_);
    if (session_) {
        // Another thread initialised meanwhile; its session stands.
        fresh->shutdown();
    } else {
        session_ = std::move(fresh);
    }
    return DTL_SUCCESS;
}

int32_t Library::uninitialise() {
    std::shared_ptr<Session> ending;
    {
        std::lock_guard hold(mutex_);
        ending = std::move(session_);
        session_.reset();
    }
    if (!ending) {
        return DTL_E_NOT_INITIALIZED;
    }
    for (const auto& completion : ending->shutdown()) {
        complete(completion, Outcome{DTL_E_CANCELLED, {}, {}});
    }
    return DTL_SUCCESS;
}

}  // namespace dtl::api
