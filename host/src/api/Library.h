// The library's global state. Created on first use and never destroyed, so that calls made
// while the process exits (a caller's clean-up calling DTL_UNINIT) find it intact.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "api/HandleTable.h"
#include "api/Session.h"
#include "sim/ScriptProgress.h"

namespace dtl::api {

class Library {
public:
    static Library& instance();

    // The current initialisation; null when the library is not initialised.
    std::shared_ptr<Session> session() const;
    HandleTable& handles() { return handles_; }

    int32_t initialise(uint32_t maxDrivers);
    // Cancels the pending requests on the calling thread, without any lock held.
    int32_t uninitialise();

private:
    Library() = default;

    mutable std::mutex mutex_;
    std::shared_ptr<Session> session_;
    std::atomic<uint64_t> nextGeneration_{1};
    HandleTable handles_;
    sim::ScriptProgress progress_;
};

}  // namespace dtl::api
