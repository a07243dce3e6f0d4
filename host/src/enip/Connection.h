// One TCP session to one device that the driver dials: connected on the first request,
// registered once (RegisterSession) and reused; requests in flight together as SendRRData,
// matched by sender context and checked against their request (session handle, command,
// reply service), each with its own time-out. A connect or registration that fails starts a
// back-off during which requests fail at once without dialling. Its socket comes from the
// driver's pool (ConnectionPool.h): it may wait for one before it dials, and is closed when
// idle if another needs one; the next request dials again. Its time (the time-outs, the
// set-up bound, the back-off) is the driver's clock (DriverClock.h).
//
// Its states, and who moves it between them:
//
//   Closed --send()--> pool: a socket free? --yes--> Connecting --connected--> Registering
//    ^  ^                    | no                       |   ^                       |
//    |  |                    v                          |   |            registered |
//    |  +--- its last --- Waiting <-- no descriptor ----+   |                       v
//    |       request         +------ pool: slotGranted() ---+                     Ready
//    |       ended                                                                  |
//    +--- failed (from Connecting, Registering), back-off: connect refused, set-up  |
//    |    time over, registration refused, a read, write or stream error            |
//    +--- lost (from Ready): a read or write error, a stream that does not add up,  |
//         a reply that does not fit its request, a time-out with part of its reply, |
//         pool: closeIdle() --------------------------------------------------------+
//
//   the caller       send(): queues the request with its timer; from Closed it dials, or
//                    while the back-off lasts fails the request at once (36); when Ready it
//                    transmits
//   sendNow()        from a caller's thread, while Ready with nothing to write: the caller
//                    writes its request itself (SendLane.h); the I/O thread takes it in
//                    flight with its deadline before it looks for its reply or closes the
//                    socket
//   the pool         grants a socket (Waiting -> Connecting), sends the connection back to
//                    wait when the process has no descriptor (Connecting -> Waiting), closes
//                    it when idle for another connection (Ready -> Closed)
//   the socket       connect, read and write completions: an error fails or loses it
//   the device       the RegisterSession reply (Registering -> Ready, or failed); replies,
//                    checked against their requests
//   setupTimer_      kSessionSetup after the connect began: no session by then, failed
//   timeouts_        one timer, at the earliest deadline of the requests (moved only ever
//                    earlier; firing with nothing due, it is armed for the next): each request
//                    due completes with 35 (36 while Waiting: never asked); the state stays,
//                    unless part of that request's reply was read (lost)
//   shutdown()       any state -> Closed for good; requests dropped, later ones too
//
// Failed: the requests get 36, and the back-off doubles (kFirstBackoff up to
// kLongestBackoff; a session made resets it). Lost: they get 44 (37 for a stream that does not
// add up), and the next request dials at once.
//
// Handlers of an earlier socket carry its attempt number and do nothing once it changed.
//
// Threads: used only on the I/O thread (IoThread.h), so its state needs no lock; except
// sendNow(), which any thread may call and which uses only the lane shared with callers
// (SendLane.h) and posts the rest.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <asio/ip/tcp.hpp>

#include "dtl/dtl.h"
#include "enip/ConnectionPool.h"
#include "enip/DriverClock.h"
#include "enip/RoutedRequest.h"
#include "enip/SendLane.h"
#include "model/Cip.h"
#include "wire/Encapsulation.h"

namespace dtl::enip {

class Connection : public std::enable_shared_from_this<Connection> {
public:
    static constexpr std::chrono::milliseconds kFirstBackoff{100};
    static constexpr std::chrono::milliseconds kLongestBackoff{2000};
    // Connect and registration together, whatever the requests' own time-outs.
    static constexpr std::chrono::milliseconds kSessionSetup{5000};
    // Frames waiting to be written; a device that does not read them is given up.
    static constexpr size_t kMaxUnwrittenBytes = size_t{1} << 20;

    Connection(asio::io_context& io, asio::ip::tcp::endpoint peer,
               std::shared_ptr<ConnectionPool> pool);
    ~Connection();

    // Sends one Message Router request; `done` runs once, later, on the I/O thread (never
    // within this call), unless shutdown() drops the request first.
    void send(std::vector<uint8_t> cip, uint32_t timeoutMs, ReplyHandler done);
    // Any thread: the same, written at once on the calling thread when the session is up and
    // nothing waits to be written; `done` then runs later on the I/O thread, as for send().
    // False, and `done` left as it was, when the request must go by send().
    bool sendNow(std::span<const uint8_t> cip, uint32_t timeoutMs, ReplyHandler& done);
    // Unregisters the session (best effort), closes the socket and drops every request
    // without completing it. Later requests are dropped too.
    void shutdown();

    // For the pool: whether it has a session and no request in flight; closing it then (best
    // effort unregistered), unless a caller's request came in meanwhile (false); dialling once
    // the pool granted it a socket.
    bool idle() const;
    bool closeIdle();
    void slotGranted();

private:
    // Waiting: for a socket from the pool, with requests waiting for the session.
    enum class State { Closed, Waiting, Connecting, Registering, Ready };
    struct Request {
        ReplyHandler done;
        DriverClock::time_point deadline;
        std::vector<uint8_t> cip;  // until it is framed
        ReplyServices replies;     // that may answer it
    };

    // Takes the requests that callers wrote (sendNow) in flight.
    void adoptArrivals();
    // Puts a request in flight with its time-out; `cip` until it is framed. armTimeouts()
    // after.
    void track(uint64_t context, uint32_t timeoutMs, ReplyHandler done, std::vector<uint8_t> cip,
               ReplyServices services);
    // Out of flight, to be completed by the caller.
    Request untrack(std::unordered_map<uint64_t, Request>::iterator found);
    // timeouts_ at the earliest deadline, unless it fires by then already.
    void armTimeouts();
    // timeouts_ fired: completes the requests due, then arms it for the next.
    void timeoutsDue();
    void dial();
    void connect();
    // The socket could not be made for want of descriptors: back to the pool's line.
    void awaitDescriptor();
    // After each completion of a request that was in flight.
    void completed();
    void unregister();
    void registered(const Frame& reply);
    void transmit(uint64_t context);
    void queueFrame(std::vector<uint8_t> frame);
    void writeNext();
    void readMore();
    void takeFrames();
    void answer(const Frame& reply);
    void expire(uint64_t context);
    // Whether the buffered part of a frame may be the reply to `context`.
    bool partialReplyTo(uint64_t context) const;

    // Each says why on the diagnostic channel.
    // The connect or registration failed: back-off, and every request gets 36.
    void sessionFailed(std::string_view why);
    // The established connection closed or failed: every request gets `status`.
    void lost(uint32_t status, std::string_view why);
    // A read or write failed, in whatever state.
    void failed(std::string_view why);
    // The stream does not add up.
    void malformed(std::string_view why);
    void report(std::string_view why) const;
    void closeSocket();
    void completeAll(uint32_t status);

    asio::io_context& io_;
    asio::ip::tcp::endpoint peer_;
    const std::shared_ptr<ConnectionPool> pool_;
    asio::ip::tcp::socket socket_;
    DriverTimer setupTimer_;
    State state_ = State::Closed;
    bool stopped_ = false;
    uint64_t attempt_ = 0;  // handlers of an earlier socket see another value and do nothing
    uint32_t session_ = 0;
    SendLane lane_;
    std::unordered_map<uint64_t, Request> requests_;                    // by sender context
    std::set<std::pair<DriverClock::time_point, uint64_t>> deadlines_;  // of requests_
    DriverTimer timeouts_;
    DriverClock::time_point timeoutsAt_ = DriverClock::time_point::max();  // max: not armed
    std::vector<uint64_t> unsent_;  // waiting for the session, in order
    std::deque<std::vector<uint8_t>> outbox_;
    size_t outboxBytes_ = 0;
    bool writing_ = false;
    std::array<uint8_t, 4096> chunk_{};
    std::vector<uint8_t> buffered_;  // at most one frame and one chunk
    DriverClock::time_point backoffUntil_{};
    std::chrono::milliseconds backoff_ = kFirstBackoff;
    bool waitReported_ = false;  // the reason of this wait is on the diagnostic channel
};

}  // namespace dtl::enip
