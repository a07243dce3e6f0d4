/*
 * Queues encoded requests and feeds them to the connection, each answer making room for the next.
 */
#include "enip/ScanRequests.h"

#include "enip/RoutedRequest.h"

namespace dtl::enip {

ScanRequests::ScanRequests(std::shared_ptr<Connection> connection)
    : connection_(std::move(connection)) {}

bool ScanRequests::ask(const std::vector<uint8_t>& route, uint8_t service,
                       const std::vector<uint8_t>& path,
                       std::function<void(const CipResult&)> use) {
    model::Request request{service, path, {}};
    auto cip = encodeRouted(request, route, kTimeoutMs);
    if (cip.empty()) {
        return false;
    }
    waiting_.push_back({std::move(cip), std::move(use)});
    pump();
    return true;
}

void ScanRequests::pump() {
    while (inFlight_ < kMaxInFlight && !waiting_.empty()) {
        Waiting next = std::move(waiting_.front());
        waiting_.pop_front();
        // Counted before sending, so that an answer arriving at once finds the count right.
        ++inFlight_;
        ++sent_;
        auto finished = [self = shared_from_this(), use = std::move(next.use)](CipResult result) {
            // The place is freed before `use` runs, so a request made in there can go out
            // immediately. The captured `self` keeps the queue alive until the answer.
            --self->inFlight_;
            use(result);
            self->pump();
        };
        connection_->send(std::move(next.cip), kTimeoutMs, std::move(finished));
    }
}

}  // namespace dtl::enip
