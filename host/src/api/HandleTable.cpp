#include "api/HandleTable.h"

#include <algorithm>

namespace dtl::api {

target* HandleTable::addTarget(uint64_t generation, Route route) {
    auto record = std::make_unique<target>();
    record->generation = generation;
    record->driver = route.driver;
    record->route = std::move(route.route);
    target* handle = record.get();
    std::lock_guard hold(mutex_);
    targets_.emplace(handle, std::move(record));
    return handle;
}

dtsa_type* HandleTable::addDtsa(uint64_t generation, Route route) {
    if (route.route.size() > DTL_DTSA_MAX_ROUTE) {
        return nullptr;  // the record's route area cannot hold it
    }
    auto record = std::make_unique<DtsaRecord>();
    record->generation = generation;
    record->record.kind = DTL_DTSA_KIND_CIP_ROUTE;
    record->record.routeByteCount = static_cast<int32_t>(route.route.size());
    std::copy(route.route.begin(), route.route.end(), record->record.route);
    record->route = std::move(route);
    dtsa_type* handle = &record->record;
    std::lock_guard hold(mutex_);
    dtsas_.emplace(handle, std::move(record));
    return handle;
}

std::optional<Route> HandleTable::findTarget(const target* handle, uint64_t generation) const {
    std::lock_guard hold(mutex_);
    auto found = targets_.find(handle);
    if (found == targets_.end() || found->second->generation != generation) {
        return std::nullopt;
    }
    return Route{found->second->driver, found->second->route};
}

std::optional<Route> HandleTable::findDtsa(const dtsa_type* handle, uint64_t generation) const {
    std::lock_guard hold(mutex_);
    auto found = dtsas_.find(handle);
    if (found == dtsas_.end() || found->second->generation != generation) {
        return std::nullopt;
    }
    return found->second->route;
}

HandleTable::Release HandleTable::removeTarget(const target* handle, uint64_t generation) {
    std::unique_ptr<target> released;
    std::lock_guard hold(mutex_);
    auto found = targets_.find(handle);
    if (found == targets_.end()) {
        return Release::Unknown;
    }
    released = std::move(found->second);
    targets_.erase(found);
    return released->generation == generation ? Release::Live : Release::Stale;
}

HandleTable::Release HandleTable::removeDtsa(const dtsa_type* handle, uint64_t generation) {
    std::unique_ptr<DtsaRecord> released;
    std::lock_guard hold(mutex_);
    auto found = dtsas_.find(handle);
    if (found == dtsas_.end()) {
        return Release::Unknown;
    }
    released = std::move(found->second);
    dtsas_.erase(found);
    return released->generation == generation ? Release::Live : Release::Stale;
}

}  // namespace dtl::api
