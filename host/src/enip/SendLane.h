// The part of one connection that callers' threads share with the I/O thread: whether a request
// may be written at once, on the caller's thread, the requests so written until the I/O thread
// takes them in flight, and the sender contexts of all requests. The lane is open while the
// session is up and nothing is queued or being written by the I/O thread; a caller then frames
// its request, leaves it among the arrivals (waking the I/O thread to take them, so that its
// time-out starts) and writes it without blocking. What the socket does not take stays in the
// lane for the I/O thread, and the lane closes. The I/O thread closes the lane before it writes
// itself and before it closes the socket, so the two never write at once and no caller writes
// to a socket closed meanwhile; it takes the arrivals before it looks for a reply's request and
// before the socket closes, so every reply finds its request and every request completes.
//
// Threads: any thread. The mutex is a leaf lock (a post to the I/O thread is made under it),
// held by a caller only for the framing and one non-blocking write.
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

    // Caller's thread. Frames SendRRData `data` and writes it when the lane is open, leaving
    // the request among the arrivals (`done` moved there). `wake()` runs under the lane's lock
    // when the arrivals were empty, and must post their taking to the I/O thread. False, and
    // `done` left as it was, when the lane is closed.
    template <typename Wake>
    bool write(std::span<const uint8_t> data, ReplyServices replies, uint32_t timeoutMs,
               ReplyHandler& done, Wake&& wake) {
        std::lock_guard hold(mutex_);
        if (!open_) {
            return false;
        }
        Header header;
        header.command = command::kSendRRData;
        header.session = session_;
        uint64_t context = nextContext();
        header.context = contextBytes(context);
        auto frame = encodeFrame(header, data);
        if (frame.empty()) {
            return false;
        }
        if (arrivals_.empty()) {
            wake();
        }
        arrivals_.push_back({context, replies, timeoutMs, std::move(done)});
        size_t written = writeSome(frame);
        if (written < frame.size()) {
            open_ = false;
            rest_.assign(frame.begin() + static_cast<long>(written), frame.end());
        }
        return true;
    }

    // I/O thread. Open: callers may write to `handle` with `session`.
    void open(Handle handle, uint32_t session);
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

    mutable std::mutex mutex_;
    bool open_ = false;
    Handle handle_{};
    uint32_t session_ = 0;
    std::vector<uint8_t> rest_;
    std::vector<Arrival> arrivals_;
    std::atomic<uint64_t> nextContext_{1};
};

}  // namespace dtl::enip
