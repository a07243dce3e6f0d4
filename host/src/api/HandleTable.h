// The targets and address records handed to callers. A handle is only ever looked up here,
// never dereferenced on the caller's word, so a destroyed, stale or made-up pointer is
// refused. Records outlive DTL_UNINIT until their owner destroys them: freeing them early
// would let a new handle reuse the address and a stale one pass for it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "dtl/dtl.h"

// The record behind the opaque `target` of the C interface.
struct target {
    uint64_t generation = 0;  // the initialisation it belongs to
    size_t driver = 0;        // index into that initialisation's drivers
    std::vector<uint8_t> route;
};

namespace dtl::api {

// What a handle stands for, copied out of the table for use without its lock.
struct Route {
    size_t driver = 0;
    std::vector<uint8_t> route;
};

class HandleTable {
public:
    enum class Release { Live, Stale, Unknown };

    target* addTarget(uint64_t generation, Route route);
    // Null when the route is longer than an address record holds (DTL_DTSA_MAX_ROUTE).
    dtsa_type* addDtsa(uint64_t generation, Route route);

    // The handle's route when it is live in `generation`.
    std::optional<Route> findTarget(const target* handle, uint64_t generation) const;
    std::optional<Route> findDtsa(const dtsa_type* handle, uint64_t generation) const;

    // Releases a known handle of any generation; says whether it was live in `generation`.
    Release removeTarget(const target* handle, uint64_t generation);
    Release removeDtsa(const dtsa_type* handle, uint64_t generation);

private:
    struct DtsaRecord {
        dtsa_type record{};  // what the caller reads
        uint64_t generation = 0;
        Route route;  // what messaging uses: the caller may write to the record
    };

    mutable std::mutex mutex_;
    std::unordered_map<const target*, std::unique_ptr<target>> targets_;
    std::unordered_map<const dtsa_type*, std::unique_ptr<DtsaRecord>> dtsas_;
};

}  // namespace dtl::api
