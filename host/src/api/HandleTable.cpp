/*
 * Stores the records behind callers' handles and finds or frees them by address. Adding fills a
 * record before taking its shard's lock, then gives ownership to the shard's map under the
 * record's own address. Lookups compare the generation as well and return copies, so nothing
 * points into the table once the lock is gone. Removal takes a record out whatever its generation
 * and only reports whether it matched.
 */
#include "api/HandleTable.h"

#include <algorithm>

namespace dtl::api {

// Blocks at 0x1000 and 0x1040 give 64 and 65 after the shift, hence shards 0 and 1.
HandleTable::Shard& HandleTable::shardOf(const void* handle) const {
    // Records are heap blocks of more than 64 bytes: the bits above the sixth tell them apart.
    return shards_[(reinterpret_cast<uintptr_t>(handle) >> 6) % kShards];
}

target* HandleTable::addTarget(uint64_t generation, Route route) {
    auto record = std::make_unique<target>();
    record->generation = generation;
    record->driver = route.driver;
    record->route = std::move(route.route);
    target* handle = record.get();
    Shard& shard = shardOf(handle);
    std::lock_guard hold(shard.mutex);
    shard.targets.emplace(handle, std::move(record));
    return handle;
}

// `route.route` must not be null, as its size is read first.
dtsa_type* HandleTable::addDtsa(uint64_t generation, DtsaRoute route) {
    if (route.route->bytes().size() > DTL_DTSA_MAX_ROUTE) {
        return nullptr;  // the record's route area cannot hold it
    }
    auto record = std::make_unique<DtsaRecord>();
    record->generation = generation;
    record->record.kind = DTL_DTSA_KIND_CIP_ROUTE;
    auto bytes = route.route->bytes();
    record->record.routeByteCount = static_cast<int32_t>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), record->record.route);
    record->route = std::move(route);
    // The key is the address of the inner record, the pointer the caller will pass back, not that
    // of the DtsaRecord around it.
    dtsa_type* handle = &record->record;
    Shard& shard = shardOf(handle);
    std::lock_guard hold(shard.mutex);
    shard.dtsas.emplace(handle, std::move(record));
    return handle;
}

std::optional<Route> HandleTable::findTarget(const target* handle, uint64_t generation) const {
    Shard& shard = shardOf(handle);
    std::lock_guard hold(shard.mutex);
    auto found = shard.targets.find(handle);
    if (found == shard.targets.end() || found->second->generation != generation) {
        return std::nullopt;
    }
    return Route{found->second->driver, found->second->route};
}

std::optional<DtsaRoute> HandleTable::findDtsa(const dtsa_type* handle, uint64_t generation) const {
    Shard& shard = shardOf(handle);
    std::lock_guard hold(shard.mutex);
    auto found = shard.dtsas.find(handle);
    if (found == shard.dtsas.end() || found->second->generation != generation) {
        return std::nullopt;
    }
    return found->second->route;
}

HandleTable::Release HandleTable::removeTarget(const target* handle, uint64_t generation) {
    // Declared before the lock, so it is destroyed after it: the record's memory is freed with the
    // mutex already released. removeDtsa relies on the same order.
    std::unique_ptr<target> released;
    Shard& shard = shardOf(handle);
    std::lock_guard hold(shard.mutex);
    auto found = shard.targets.find(handle);
    if (found == shard.targets.end()) {
        return Release::Unknown;
    }
    released = std::move(found->second);
    shard.targets.erase(found);
    return released->generation == generation ? Release::Live : Release::Stale;
}

HandleTable::Release HandleTable::removeDtsa(const dtsa_type* handle, uint64_t generation) {
    std::unique_ptr<DtsaRecord> released;
    Shard& shard = shardOf(handle);
    std::lock_guard hold(shard.mutex);
    auto found = shard.dtsas.find(handle);
    if (found == shard.dtsas.end()) {
        return Release::Unknown;
    }
    released = std::move(found->second);
    shard.dtsas.erase(found);
    return released->generation == generation ? Release::Live : Release::Stale;
}

}  // namespace dtl::api
