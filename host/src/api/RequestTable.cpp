#include "api/RequestTable.h"

namespace dtl::api {

uint64_t RequestTable::add(const Completion& way) {
    std::lock_guard hold(mutex_);
    if (closed_) {
        return 0;
    }
    uint64_t id = nextId_++;
    inFlight_.emplace(id, way);
    return id;
}

bool RequestTable::complete(uint64_t id, Outcome outcome) {
    Completion way;
    {
        std::lock_guard hold(mutex_);
        auto found = inFlight_.find(id);
        if (found == inFlight_.end()) {
            return false;
        }
        way = found->second;
        inFlight_.erase(found);
    }
    dtl::api::complete(way, std::move(outcome));
    return true;
}

std::vector<Completion> RequestTable::close() {
    std::vector<Completion> pending;
    std::lock_guard hold(mutex_);
    closed_ = true;
    pending.reserve(inFlight_.size());
    for (auto& [id, way] : inFlight_) {
        pending.push_back(way);
    }
    inFlight_.clear();
    return pending;
}

}  // namespace dtl::api
