/*
 * Keeps the requests in flight by id, and makes whoever removes an entry responsible for
 * completing it. add, complete and close take the same mutex, so a request that arrives during a
 * close is either refused with id 0 or among those close returns.
 */
#include "api/RequestTable.h"

namespace dtl::api {

uint64_t RequestTable::add(const Completion& way) {
    std::lock_guard hold(mutex_);
    // A relaxed load is enough, because closed_ is written under the mutex held here.
    if (closed_.load(std::memory_order_relaxed)) {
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
    // The lock is released by now: a completion function that sends again may reach add on this
    // thread, which would otherwise deadlock.
    dtl::api::complete(way, outcome);
    return true;
}

std::vector<Completion> RequestTable::close() {
    std::vector<Completion> pending;
    std::lock_guard hold(mutex_);
    closed_.store(true, std::memory_order_release);
    pending.reserve(inFlight_.size());
    for (auto& [id, way] : inFlight_) {
        pending.push_back(way);
    }
    inFlight_.clear();
    return pending;
}

PendingRequest Submission::defer() const {
    uint64_t id = table_->add(way_);
    if (id == 0) {
        dtl::api::complete(way_, DTL_E_CANCELLED, {}, {});
        return {};
    }
    return {table_, id};
}

}  // namespace dtl::api
