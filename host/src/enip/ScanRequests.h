// The requests of one dialled device's scan, all travelling through that device: at most
// kMaxInFlight at once, the others queued in order. Routed requests hold one of the dialled
// device's unconnected buffers (and one of each bridge's on their way) until their answer is
// back; bridges have few of those, shared with every other client, and one they cannot hold
// is refused or dropped. Eight leaves room for the others and still scans a /24 behind a
// bridge in 32 rounds.
//
// Threads: used only on the I/O thread.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "enip/Connection.h"

namespace dtl::enip {

class ScanRequests : public std::enable_shared_from_this<ScanRequests> {
public:
    static constexpr size_t kMaxInFlight = 8;
    static constexpr uint32_t kTimeoutMs = 250;

    explicit ScanRequests(std::shared_ptr<Connection> connection);

    // Sends `service` to `path` of the device at `route` from the dialled device (empty: the
    // dialled device itself), each with kTimeoutMs; `use` runs once on the I/O thread, later.
    // False, and `use` never runs, when the request cannot be encoded (a route too long).
    bool ask(const std::vector<uint8_t>& route, uint8_t service, const std::vector<uint8_t>& path,
             std::function<void(const CipResult&)> use);
    // Requests sent so far (for the diagnostics and the tests).
    uint64_t sent() const { return sent_; }

private:
    struct Waiting {
        std::vector<uint8_t> cip;
        std::function<void(const CipResult&)> use;
    };
    void pump();

    std::shared_ptr<Connection> connection_;
    std::deque<Waiting> waiting_;
    size_t inFlight_ = 0;
    uint64_t sent_ = 0;
};

}  // namespace dtl::enip
