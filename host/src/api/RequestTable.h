// The requests in flight of one initialisation, whatever driver carries them. Each request is
// completed exactly once: by the first of its reply, its time-out or its cancellation. A
// completion begins when complete() or close() takes the request out of the table, so none
// begins after close() has returned. A reply that a driver has at once never enters the table:
// it is completed on the sending thread before the send returns (see Submission).
//
// Threads: any thread may add and complete; the table's mutex is a leaf lock, never held while
// a completion function runs or another lock is taken.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <unordered_map>
#include <vector>

#include "api/Completion.h"

namespace dtl::api {

class RequestTable {
public:
    // Registers a request; 0 once the table is closed.
    uint64_t add(const Completion& way);
    // Delivers the outcome of a request still in flight, on the calling thread; false (and
    // nothing written) when it was completed or cancelled before.
    bool complete(uint64_t id, Outcome outcome);
    // Closes the table and hands back the requests still in flight, for the caller to cancel.
    std::vector<Completion> close();
    bool closed() const { return closed_.load(std::memory_order_acquire); }

private:
    std::mutex mutex_;
    std::unordered_map<uint64_t, Completion> inFlight_;
    uint64_t nextId_ = 1;
    std::atomic<bool> closed_{false};  // written under mutex_
};

// A driver's handle on one request in flight: complete() it once the outcome is known. Copies
// share the request; completing one copy makes the others do nothing.
class PendingRequest {
public:
    PendingRequest() = default;
    PendingRequest(std::shared_ptr<RequestTable> table, uint64_t id)
        : table_(std::move(table)), id_(id) {}

    bool complete(Outcome outcome) const {
        return table_ != nullptr && table_->complete(id_, std::move(outcome));
    }
    // 0 for a handle that does nothing.
    uint64_t id() const { return id_; }

private:
    std::shared_ptr<RequestTable> table_;
    uint64_t id_ = 0;
};

// A request as a driver receives it, during the send. The driver either answers it at once,
// on the sending thread (the completion function then runs before the send returns), or
// defers it to the table, to be completed later by its reply, its time-out or its
// cancellation. It does one of the two, once. Lives only as long as the send call.
class Submission {
public:
    Submission(const std::shared_ptr<RequestTable>& table, const Completion& way)
        : table_(table), way_(way) {}

    void answerNow(uint32_t status, std::span<const uint8_t> data,
                   std::span<const uint16_t> extendedStatus) const {
        dtl::api::complete(way_, status, data, extendedStatus);
    }
    // Registers the request. When the table has closed meanwhile, the request is cancelled
    // here and now, and the handle returned does nothing.
    PendingRequest defer() const;

private:
    const std::shared_ptr<RequestTable>& table_;
    Completion way_;
};

}  // namespace dtl::api
