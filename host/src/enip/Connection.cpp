/*
 * Runs one registered EtherNet/IP session over TCP through asio completion handlers. A request
 * enters requests_ and deadlines_ through track(), waits in unsent_ until the session is up, is
 * framed by transmit() and leaves through outbox_, one write at a time. Replies come through
 * readMore() and takeFrames() to answer(), which finds the request by its sender context. While
 * Ready with an empty outbox_, the lane is open for callers to write themselves, and writeNext()
 * shuts it before it writes. Failures go through closeSocket(), which changes attempt_, and then
 * completeAll().
 */
#include "enip/Connection.h"

#include <algorithm>
#include <string>
#include <system_error>

#include <asio/connect.hpp>
#include <asio/post.hpp>
#include <asio/write.hpp>

#include "api/Diagnostics.h"
#include "wire/Cpf.h"
#include "wire/MessageRouter.h"

namespace dtl::enip {

Connection::Connection(asio::io_context& io, asio::ip::tcp::endpoint peer,
                       std::shared_ptr<ConnectionPool> pool)
    : io_(io), peer_(peer), pool_(std::move(pool)), socket_(io), setupTimer_(io), timeouts_(io) {}

Connection::~Connection() {
    pool_->release(*this);
}

void Connection::send(std::vector<uint8_t> cip, uint32_t timeoutMs, ReplyHandler done) {
    if (stopped_) {
        return;
    }
    if (state_ == State::Closed && DriverClock::now() < backoffUntil_) {
        asio::post(io_, [done = std::move(done)] { done({DTL_E_CONNECTION_FAILED, {}}); });
        return;
    }
    uint64_t context = lane_.nextContext();
    auto services = replyServicesOf(cip);
    track(context, timeoutMs, std::move(done), std::move(cip), services);
    armTimeouts();
    if (state_ == State::Ready) {
        transmit(context);
        return;
    }
    unsent_.push_back(context);
    if (state_ == State::Closed) {
        dial();
    }
}

// Runs on the caller's thread, so it touches only the lane and leaves requests_, deadlines_ and
// outbox_ to handlers posted to the I/O thread. A request that cannot be encoded returns false and
// goes by send(), where transmit() fails it.
bool Connection::sendNow(std::span<const uint8_t> cip, uint32_t timeoutMs, ReplyHandler& done) {
    auto data = encodeRRData(cip);
    if (data.empty()) {
        return false;
    }
    auto written = lane_.write(data, replyServicesOf(cip), timeoutMs, done);
    if (written.takeArrivals) {
        asio::post(io_, [self = shared_from_this()] {
            self->adoptArrivals();
            self->armTimeouts();
        });
    }
    if (written.writeRest) {
        asio::post(io_, [self = shared_from_this()] { self->writeNext(); });
    }
    return written.written;
}

void Connection::adoptArrivals() {
    auto arrivals = lane_.takeArrivals();
    if (stopped_) {
        return;  // dropped, as shutdown() drops those in flight
    }
    for (auto& arrival : arrivals) {
        // Already written, so no bytes are kept for framing; the deadline counts from this
        // adoption, not from the caller's write.
        track(arrival.context, arrival.timeoutMs, std::move(arrival.done), {}, arrival.replies);
    }
}

void Connection::track(uint64_t context, uint32_t timeoutMs, ReplyHandler done,
                       std::vector<uint8_t> cip, ReplyServices services) {
    // At least 1 ms, so that a request added with time-out 0 by a completion handler is not due in
    // the same pass of timeoutsDue().
    auto deadline =
        DriverClock::now() + std::chrono::milliseconds(std::max<uint32_t>(timeoutMs, 1));
    // Each completion lets the pool know when nothing is in flight any more.
    ReplyHandler tracked = [self = shared_from_this(), done = std::move(done)](CipResult result) {
        // First the handler: if it sends a follow-up, requests_ is not empty in completed() and
        // the pool does not take the connection for idle.
        done(std::move(result));
        self->completed();
    };
    requests_.emplace(context, Request{std::move(tracked), deadline, std::move(cip), services});
    deadlines_.emplace(deadline, context);
    pool_->used(*this);
}

Connection::Request Connection::untrack(std::unordered_map<uint64_t, Request>::iterator found) {
    auto request = std::move(found->second);
    deadlines_.erase({request.deadline, found->first});
    requests_.erase(found);
    return request;
}

void Connection::armTimeouts() {
    // Only ever earlier: a timer that finds nothing due when it fires is cheaper than moving it
    // at each completion.
    if (deadlines_.empty() || deadlines_.begin()->first >= timeoutsAt_) {
        return;
    }
    timeoutsAt_ = deadlines_.begin()->first;
    timeouts_.expires_at(timeoutsAt_);
    // Weak: an armed timer does not keep a connection that is otherwise gone.
    timeouts_.async_wait([weak = weak_from_this()](const asio::error_code& error) {
        auto self = weak.lock();
        if (!error && self) {
            self->timeoutsDue();
        }
    });
}

void Connection::timeoutsDue() {
    // Marks the timer as not armed; with the old deadline left here, armTimeouts() below would
    // wait for a firing that is already over.
    timeoutsAt_ = DriverClock::time_point::max();
    auto now = DriverClock::now();
    // Starts from the earliest deadline each time, since a completion handler may send, or the
    // connection may be lost and the set emptied. The fixed now lets the loop end.
    while (!deadlines_.empty() && deadlines_.begin()->first <= now) {
        expire(deadlines_.begin()->second);
    }
    armTimeouts();
}

void Connection::dial() {
    if (!pool_->open(*this)) {
        state_ = State::Waiting;
        waitReported_ = false;
        return;
    }
    connect();
}

void Connection::slotGranted() {
    connect();
}

void Connection::connect() {
    state_ = State::Connecting;
    // Both handlers below keep the connection alive and carry this number: once the attempt is
    // given up by either, the other does nothing.
    uint64_t attempt = attempt_;
    auto self = shared_from_this();
    setupTimer_.expires_after(kSessionSetup);
    setupTimer_.async_wait([self, attempt](const asio::error_code& error) {
        if (!error && attempt == self->attempt_) {
            self->sessionFailed("no session within the set-up time");
        }
    });
    socket_.async_connect(peer_, [self, attempt](const asio::error_code& error) {
        if (attempt != self->attempt_) {
            return;
        }
        // async_connect() opens the socket itself, so a lack of descriptors shows up here. It says
        // nothing about the device, so no back-off starts and the requests stay queued.
        if (error == asio::error::no_descriptors ||
            error == std::errc::too_many_files_open_in_system) {
            self->awaitDescriptor();
            return;
        }
        // Told before the error is looked at: a refused connect also shows that a descriptor was
        // to be had.
        self->pool_->opened(*self);
        if (error) {
            self->sessionFailed("connect: " + error.message());
            return;
        }
        asio::error_code ignored;  // Nagle only delays; the session works without this
        self->socket_.set_option(asio::ip::tcp::no_delay(true), ignored);
        self->state_ = State::Registering;
        Header header;
        header.command = command::kRegisterSession;
        self->queueFrame(encodeFrame(header, encodeRegisterSession()));
        self->readMore();
    });
}

void Connection::registered(const Frame& reply) {
    auto data = parseRegisterSession(reply.data);
    if (reply.header.status != encapStatus::kSuccess || !data ||
        data->version != kProtocolVersion) {
        sessionFailed("RegisterSession not accepted");
        return;
    }
    if (reply.header.session == 0) {
        // No device hands out 0; requests carrying it would go to no session.
        sessionFailed("RegisterSession answered with session handle 0");
        return;
    }
    setupTimer_.cancel();
    session_ = reply.header.session;
    state_ = State::Ready;
    backoff_ = kFirstBackoff;
    backoffUntil_ = {};
    auto waiting = std::move(unsent_);
    unsent_.clear();
    for (uint64_t context : waiting) {
        transmit(context);
    }
    // The pool may close the connection within this call; state_ is then Closed and writeNext()
    // below leaves the lane shut.
    if (requests_.empty()) {
        pool_->idle(*this);  // they all timed out during the set-up
    }
    writeNext();  // nothing to write: open to callers
}

void Connection::awaitDescriptor() {
    ++attempt_;  // the set-up timer of this attempt does nothing
    setupTimer_.cancel();
    // Set before the pool is told: lacksDescriptor() may close an idle connection and come
    // straight back through slotGranted(), which moves the state to Connecting.
    state_ = State::Waiting;
    pool_->lacksDescriptor(*this);
}

void Connection::transmit(uint64_t context) {
    auto found = requests_.find(context);
    if (found == requests_.end()) {
        return;  // timed out while the session was being made
    }
    Header header;
    header.command = command::kSendRRData;
    header.session = session_;
    header.context = SendLane::contextBytes(context);
    auto data = encodeRRData(found->second.cip);
    // An empty result from either encoder means that the request cannot be framed. Its completion
    // is posted because send() may be the caller.
    auto frame = data.empty() ? data : encodeFrame(header, data);
    if (frame.empty()) {
        auto request = untrack(found);
        asio::post(io_, [done = std::move(request.done)] { done({DTL_E_INVALID_ARGUMENT, {}}); });
        return;
    }
    found->second.cip = {};
    queueFrame(std::move(frame));
}

void Connection::queueFrame(std::vector<uint8_t> frame) {
    // Counts the frames queued, not the one being written, which writeNext() subtracts as it takes
    // it. 1048576 bytes may wait; one more gives the connection up.
    outboxBytes_ += frame.size();
    outbox_.push_back(std::move(frame));
    if (outboxBytes_ > kMaxUnwrittenBytes) {
        // Later, so that no request completes within send().
        asio::post(io_, [self = shared_from_this(), attempt = attempt_] {
            if (attempt == self->attempt_) {
                self->failed("the device does not read its requests");
            }
        });
        return;
    }
    writeNext();
}

void Connection::writeNext() {
    if (writing_) {
        return;
    }
    // Before anything else: the rest of a frame that a caller began to write.
    if (auto rest = lane_.close(); !rest.empty()) {
        outboxBytes_ += rest.size();
        outbox_.push_front(std::move(rest));
    }
    if (outbox_.empty()) {
        if (state_ == State::Ready && !stopped_) {
            lane_.open(socket_.native_handle(), session_);
        }
        return;
    }
    writing_ = true;
    // The write owns its bytes: a closed socket may finish it after outbox_ was cleared.
    auto frame = std::make_shared<std::vector<uint8_t>>(std::move(outbox_.front()));
    outbox_.pop_front();
    outboxBytes_ -= frame->size();
    asio::async_write(socket_, asio::buffer(*frame),
                      [self = shared_from_this(), attempt = attempt_, frame](
                          const asio::error_code& error, size_t) {
                          if (attempt != self->attempt_) {
                              return;
                          }
                          self->writing_ = false;
                          if (error) {
                              self->failed("write: " + error.message());
                              return;
                          }
                          self->writeNext();
                      });
}

void Connection::readMore() {
    socket_.async_read_some(asio::buffer(chunk_), [self = shared_from_this(), attempt = attempt_](
                                                      const asio::error_code& error, size_t count) {
        if (attempt != self->attempt_) {
            return;
        }
        if (error) {
            self->failed("read: " + error.message());
            return;
        }
        self->buffered_.insert(self->buffered_.end(), self->chunk_.begin(),
                               self->chunk_.begin() + static_cast<long>(count));
        self->takeFrames();
        if (attempt == self->attempt_) {
            self->readMore();
        }
    });
}

// Handles the whole frames in the buffer and cuts them off together at the end. With a 40-byte
// frame and 20 bytes of the next, used ends at 40 and the 20 bytes stay for the next read.
void Connection::takeFrames() {
    uint64_t attempt = attempt_;
    size_t used = 0;
    while (true) {
        auto rest = std::span<const uint8_t>(buffered_).subspan(used);
        // Worked out anew for each frame, as registered() moves on to Ready in mid-loop. The
        // command is checked before its frame is complete, so the rest of a wrong one is not
        // waited for.
        uint16_t expected =
            state_ == State::Registering ? command::kRegisterSession : command::kSendRRData;
        auto header = parseHeader(rest);
        if (header && header->command != expected) {
            malformed("a reply of another command than the one expected");
            return;
        }
        size_t frameBytes = 0;
        auto state = nextFrame(rest, frameBytes);
        if (state == FrameState::Incomplete) {
            break;
        }
        auto frame =
            state == FrameState::Complete ? parseFrame(rest.first(frameBytes)) : std::nullopt;
        if (!frame) {
            malformed("a frame that cannot be read");
            return;
        }
        used += frameBytes;
        if (state_ == State::Registering) {
            registered(*frame);
        } else {
            answer(*frame);
        }
        if (attempt != attempt_) {
            return;  // closed: the buffer went with the socket
        }
    }
    buffered_.erase(buffered_.begin(), buffered_.begin() + static_cast<long>(used));
}

void Connection::answer(const Frame& reply) {
    uint64_t context = SendLane::contextValue(reply.header.context);
    auto found = requests_.find(context);
    if (found == requests_.end()) {
        adoptArrivals();  // a caller's request, written after this read was asked for
        armTimeouts();
        found = requests_.find(context);
    }
    if (found == requests_.end()) {
        return;  // a reply after its request's time-out
    }
    // Out of flight before the checks, so that completeAll() inside lost() does not give it the
    // others' status; it gets DTL_E_PROTOCOL below.
    auto request = untrack(found);
    auto data = parseRRData(reply.data);
    auto cip = data ? parseReply(data->cip) : std::nullopt;
    const char* wrong = reply.header.session != session_ ? "a reply with another session handle"
                        : reply.header.status != encapStatus::kSuccess
                            ? "a reply with an encapsulation error status"
                        : !cip ? "a reply without a CIP reply in it"
                        : !request.replies.answeredBy(*cip)
                            ? "a reply whose service does not answer its request's"
                            : nullptr;
    if (wrong != nullptr) {
        // A peer that answers like this cannot be trusted with the other requests either.
        lost(DTL_E_CONNECTION_LOST, wrong);
        request.done({DTL_E_PROTOCOL, {}});
        return;
    }
    request.done({DTL_SUCCESS, std::move(*cip)});
}

// An ordinary time-out leaves the session up: a reply that still comes matches no request and
// answer() drops it. If the session is still being made, the context left in unsent_ is skipped by
// transmit().
void Connection::expire(uint64_t context) {
    auto found = requests_.find(context);
    if (found == requests_.end()) {
        return;
    }
    auto request = untrack(found);
    if (state_ == State::Waiting) {
        // Not the device's doing: it was never asked.
        if (!waitReported_) {
            waitReported_ = true;
            report("no connection within the request's time-out: " + pool_->shortage());
        }
        request.done({DTL_E_CONNECTION_FAILED, {}});
        return;
    }
    if (state_ == State::Ready && partialReplyTo(context)) {
        // The rest of that reply may never come: the stream cannot be trusted any more.
        lost(DTL_E_CONNECTION_LOST, "time-out with part of a reply received");
    }
    request.done({DTL_E_TIMEOUT, {}});
}

bool Connection::partialReplyTo(uint64_t context) const {
    if (buffered_.empty()) {
        return false;
    }
    // takeFrames() removes whole frames, so the buffer starts at a header. With only 10 of its 24
    // bytes there, the context cannot be read and the answer is yes, since the reply may be this
    // one.
    auto header = parseHeader(buffered_);
    return !header || SendLane::contextValue(header->context) == context;
}

void Connection::sessionFailed(std::string_view why) {
    report(why);
    closeSocket();
    // Set before the requests complete, so a handler that sends again is refused instead of
    // dialling at once. Failures in a row wait 100, 200, 400, 800, 1600 and then 2000 ms.
    backoffUntil_ = DriverClock::now() + backoff_;
    backoff_ = std::min(backoff_ * 2, kLongestBackoff);
    completeAll(DTL_E_CONNECTION_FAILED);
}

void Connection::lost(uint32_t status, std::string_view why) {
    report(why);
    closeSocket();
    completeAll(status);
}

void Connection::failed(std::string_view why) {
    if (state_ == State::Ready) {
        lost(DTL_E_CONNECTION_LOST, why);
    } else {
        sessionFailed(why);
    }
}

void Connection::malformed(std::string_view why) {
    if (state_ == State::Ready) {
        lost(DTL_E_PROTOCOL, why);
    } else {
        sessionFailed(why);
    }
}

void Connection::report(std::string_view why) const {
    std::string line = "ENIP ";
    line.append(peer_.address().to_string()).append(":").append(std::to_string(peer_.port()));
    line.append(": ").append(why);
    api::diagnose(line);
}

// Nothing to do while Connecting or Registering: the set-up goes on, and registered() tells the
// pool if no request is left. A waiting connection leaves the pool's line rather than dial for
// nobody.
void Connection::completed() {
    if (!requests_.empty()) {
        return;
    }
    if (state_ == State::Ready) {
        pool_->idle(*this);
    } else if (state_ == State::Waiting) {
        state_ = State::Closed;
        unsent_.clear();
        pool_->release(*this);
    }
}

bool Connection::idle() const {
    return state_ == State::Ready && requests_.empty() && !lane_.hasArrivals();
}

bool Connection::closeIdle() {
    if (!lane_.closeIfUnused()) {
        return false;  // a caller wrote a request meanwhile
    }
    unregister();
    closeSocket();
    return true;
}

// Does not complete requests_: sessionFailed() and lost() do so afterwards, when a handler that
// sends again already finds Closed, and shutdown() has dropped them before.
void Connection::closeSocket() {
    // Before the descriptor can be used again; the requests written on it complete with the
    // others.
    lane_.close();
    adoptArrivals();
    ++attempt_;
    asio::error_code ignored;  // closing a socket that failed may fail again; it is closed
    socket_.close(ignored);
    setupTimer_.cancel();
    state_ = State::Closed;
    session_ = 0;
    outbox_.clear();
    outboxBytes_ = 0;
    writing_ = false;
    buffered_.clear();
    unsent_.clear();
    // Last, because the pool may give the freed place to another connection within this call; by
    // then the descriptor is closed and this state settled.
    pool_->release(*this);
}

void Connection::completeAll(uint32_t status) {
    // Moved out first, since a handler may call send() and add to requests_ while the loop runs;
    // such a request belongs to the next attempt.
    auto requests = std::move(requests_);
    requests_.clear();
    deadlines_.clear();
    for (auto& [context, request] : requests) {
        request.done({status, {}});
    }
}

void Connection::unregister() {
    // Never after part of a caller's frame.
    if (!lane_.close().empty() || state_ != State::Ready || writing_ || !outbox_.empty()) {
        return;
    }
    Header header;
    header.command = command::kUnRegisterSession;
    header.session = session_;
    auto frame = encodeFrame(header, {});
    // Best effort and never blocking: the device drops the session when we close anyway.
    asio::error_code ignored;
    socket_.non_blocking(true, ignored);
    socket_.write_some(asio::buffer(frame), ignored);
}

void Connection::shutdown() {
    // First, so that adoptArrivals() within closeSocket() drops the callers' requests instead of
    // tracking them.
    stopped_ = true;
    unregister();
    requests_.clear();
    deadlines_.clear();
    timeouts_.cancel();
    closeSocket();
}

}  // namespace dtl::enip
