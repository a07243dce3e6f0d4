// The part of one connection that callers' threads share with the I/O thread: whether a request
// may be written at once, on the caller's thread, the requests so written until the I/O thread
// takes them in flight, and the sender contexts of all requests. The lane is open while the
// session is up and nothing is queued or being written by the I/O thread; a caller then frames
// its request, leaves it among the arrivals and writes it without blocking, then wakes the I/O
// thread to take the arrivals in flight (so that their time-outs start). What the socket does not
// take stays in the lane for the I/O thread, and the lane closes. The I/O thread closes the lane
// before it writes itself and before it closes the socket, so the two never write at once and no
// caller writes to a socket closed meanwhile; it takes the arrivals before it looks for a reply's
// request and before the socket closes, so every reply finds its request and every request
// completes.
//
// Threads: any thread. The lane's mutexes are leaf locks, held by a caller only for the framing
// and one non-blocking write.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <vector>

#include <asio/ip/tcp.hpp>

#include "dtl/dtl.h"

#include "enip/RoutedRequest.h"
#include "model/Cip.h"
#include "wire/Encapsulation.h"

namespace dtl::enip {

// What came of one request: DTL_SUCCESS with the device's Message Router reply, or
// DTL_E_TIMEOUT, DTL_E_CONNECTION_FAILED, DTL_E_CONNECTION_LOST, DTL_E_PROTOCOL.
struct CipResult {
    uint32_t status = DTL_SUCCESS;
    model::Reply reply;
};
using ReplyHandler = std::function<void(CipResult)>;

class SendLane {
public:
    using Handle = asio::ip::tcp::socket::native_handle_type;

    // A sender context no other request of the connection has.
    uint64_t nextContext() { return nextContext_.fetch_add(1, std::memory_order_relaxed); }

    // A request written by a caller, until the I/O thread takes it in flight.
    struct Arrival {
        uint64_t context;
        ReplyServices replies;
        uint32_t timeoutMs;
        ReplyHandler done;
    };

    // What a caller's write did, and what the I/O thread must be asked to do for it.
    struct Written {
        bool written = false;       // false: the lane was closed, `done` is left as it was
        bool takeArrivals = false;  // the first arrival since the I/O thread last took them
        bool writeRest = false;     // the socket took only part of the frame
    };
    // Caller's thread. Frames SendRRData `data` and, when the lane is open, leaves the request
    // among the arrivals (`done` moved there) and writes it.
    Written write(std::span<const uint8_t> data, ReplyServices replies, uint32_t timeoutMs,
                  ReplyHandler& done);

    // I/O thread. Open: callers may write to `handle` with `session`. Never on Windows, whose
    // completion-port sockets are blocking ones: there the I/O thread writes every request.
    void open(const Handle& handle, uint32_t session);
    // Closed to callers; hands back what a caller's write left unwritten, to be written first.
    std::vector<uint8_t> close();
    // Closed unless requests written by callers wait to be taken; whether it closed.
    bool closeIfUnused();
    // The requests callers wrote since the last call, in the order written.
    std::vector<Arrival> takeArrivals();
    bool hasArrivals() const;

    static SenderContext contextBytes(uint64_t value);
    static uint64_t contextValue(const SenderContext& bytes);

private:
    // As much of `frame` as the socket takes at once, without waiting.
    size_t writeSome(std::span<const uint8_t> frame) const;

    // writeMutex_ guards what a write uses, arrivalsMutex_ the arrivals (taken after
    // writeMutex_ when both are), so that the I/O thread takes the arrivals without waiting for a
    // caller's write to end.
    std::mutex writeMutex_;
    bool open_ = false;
#if !defined(_WIN32)
    Handle handle_ = -1;
#endif
    uint32_t session_ = 0;
    std::vector<uint8_t> rest_;
    mutable std::mutex arrivalsMutex_;
    std::vector<Arrival> arrivals_;
    std::atomic<uint64_t> nextContext_{1};
};

}  // namespace dtl::enip
