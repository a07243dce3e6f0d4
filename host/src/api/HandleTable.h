// The targets and address records handed to callers. A handle is only ever looked up here,
// never dereferenced on the caller's word, so a destroyed, stale or made-up pointer is
// refused. Records outlive DTL_UNINIT until their owner destroys them: freeing them early
// would let a new handle reuse the address and a stale one pass for it.
//
// Threads: any thread may call any member. The handles are spread over shards by address,
// each with its own mutex, a leaf lock held for one lookup, insertion or removal: threads
// that use their own handles seldom meet.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "api/Driver.h"
#include "dtl/dtl.h"

// The record behind the opaque `target` of the C interface.
struct target {
    uint64_t generation = 0;  // the initialisation it belongs to
    size_t driver = 0;        // index into that initialisation's drivers
    std::vector<uint8_t> route;
};

namespace dtl::api {

// What a target stands for, copied out of the table for use without its lock.
struct Route {
    size_t driver = 0;
    std::vector<uint8_t> route;
};

// What an address record stands for in messaging: the route as its driver prepared it.
struct DtsaRoute {
    size_t driver = 0;
    std::shared_ptr<const PreparedRoute> route;  // never null
};

class HandleTable {
public:
    enum class Release { Live, Stale, Unknown };

    target* addTarget(uint64_t generation, Route route);
    // Null when the route is longer than an address record holds (DTL_DTSA_MAX_ROUTE).
    dtsa_type* addDtsa(uint64_t generation, DtsaRoute route);

    // The handle's route when it is live in `generation`.
    std::optional<Route> findTarget(const target* handle, uint64_t generation) const;
    std::optional<DtsaRoute> findDtsa(const dtsa_type* handle, uint64_t generation) const;

    // Releases a known handle of any generation; says whether it was live in `generation`.
    Release removeTarget(const target* handle, uint64_t generation);
    Release removeDtsa(const dtsa_type* handle, uint64_t generation);

private:
    struct DtsaRecord {
        dtsa_type record{};  // what the caller reads
        uint64_t generation = 0;
        DtsaRoute route;  // what messaging uses: the caller may write to the record
    };

    struct alignas(64) Shard {
        mutable std::mutex mutex;
        std::unordered_map<const target*, std::unique_ptr<target>> targets;
        std::unordered_map<const dtsa_type*, std::unique_ptr<DtsaRecord>> dtsas;
    };
    static constexpr size_t kShards = 64;

    Shard& shardOf(const void* handle) const;

    mutable std::array<Shard, kShards> shards_;
};

}  // namespace dtl::api
