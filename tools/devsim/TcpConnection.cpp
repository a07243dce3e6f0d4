/*
 * Runs one client's connection as a chain of asynchronous steps: wait until the socket is
 * readable, read into the shared scratch buffer, cut frames, dispatch their outcomes, wait again.
 * Replies enter output_ at once or after a timer in delayed_, and write() drains that queue with
 * one operation at a time, guarded by writing_. The handlers hold a shared_ptr to the connection,
 * so it must be owned by one before start(). finish() ends reading but lets the queue drain, while
 * close() drops it. One watchdog timer serves both the idle and the frame time-out.
 */
#include "TcpConnection.h"

#include <algorithm>

#include "DeviceEndpoint.h"

namespace devsim {
namespace {

// Replies written with one system call at most.
constexpr size_t kMaxGather = 64;

// An address that is not IPv4 becomes 0.
Endpoint endpointOf(const asio::ip::tcp::endpoint& e) {
    return {e.address().is_v4() ? e.address().to_v4().to_uint() : 0, e.port()};
}

}  // namespace

TcpConnection::TcpConnection(ServerContext& context, DeviceEndpoint& endpoint,
                             asio::ip::tcp::socket socket)
    : context_(context),
      endpoint_(endpoint),
      socket_(std::move(socket)),
      slowTimer_(context.io),
      watchdog_(context.io) {}

void TcpConnection::start() {
    std::error_code error;
    client_ = endpointOf(socket_.remote_endpoint(error));
    device_ = endpointOf(socket_.local_endpoint(error));
    socket_.set_option(asio::ip::tcp::no_delay(true), error);
    // A read that finds no data then returns would_block instead of stalling the one thread that
    // serves all connections.
    socket_.non_blocking(true, error);
    if (error) {
        close();
        return;
    }
    lastActivity_ = Clock::now();
    rearmWatchdog();
    waitReadable();
}

void TcpConnection::close() {
    if (closed_) {
        return;
    }
    // Set before the socket closes: the handlers of cancelled operations still run later and
    // return when they see it. It also makes a second close() do nothing, so the endpoint is told
    // once.
    closed_ = true;
    std::error_code ignored;
    socket_.close(ignored);
    watchdog_.cancel();
    slowTimer_.cancel();
    delayed_.clear();
    output_.clear();
    endpoint_.connectionClosed(this);
}

void TcpConnection::finish() {
    if (closed_ || finishing_) {
        return;
    }
    finishing_ = true;
    closeAfterOutput_ = true;
    // From here deadline() counts the frame time-out from this moment, which bounds how long a
    // client that does not read can hold up the close.
    frameStarted_ = Clock::now();
    delayed_.clear();
    // With no write running, nothing would come back to look at closeAfterOutput_, so an empty
    // queue closes here.
    if (!writing_ && output_.empty()) {
        close();
        return;
    }
    rearmWatchdog();
}

void TcpConnection::waitReadable() {
    socket_.async_wait(asio::ip::tcp::socket::wait_read,
                       [self = shared_from_this()](const std::error_code& error) {
                           // A wait still pending when finish() was called ends here without
                           // starting another, and that is how reading stops.
                           if (self->closed_ || self->finishing_) {
                               return;
                           }
                           if (error) {
                               self->close();
                               return;
                           }
                           self->readAvailable();
                       });
}

void TcpConnection::readAvailable() {
    auto& scratch = context_.scratch;
    // Limits the read so that input_ never grows past one frame of the greatest length: with 1000
    // bytes kept, at most kMaxFrameBytes - 1000 are read. The room stays above 0 because input_
    // holds less than a whole frame.
    size_t room = std::min(scratch.size(), kMaxFrameBytes - input_.size());
    std::error_code error;
    size_t count = socket_.read_some(asio::buffer(scratch.data(), room), error);
    // Readiness may be reported with nothing to read. That is no broken connection, so wait again.
    if (error == asio::error::would_block || error == asio::error::try_again) {
        waitReadable();
        return;
    }
    if (error) {
        close();  // the client closed, or the connection broke
        return;
    }
    std::span<const uint8_t> received(scratch.data(), count);
    if (context_.capture != nullptr) {
        context_.capture->tcp(client_, device_, sequence_.toDevice, sequence_.fromDevice, received);
    }
    bool wasEmpty = input_.empty();
    size_t used = 0;
    // With nothing left over, frames are handled straight from scratch, and only an unfinished
    // tail is copied into input_. The next connection to read overwrites scratch, so the tail must
    // be saved before this method returns.
    if (wasEmpty) {
        used = handleFrames(received);
        input_.assign(received.begin() + static_cast<std::ptrdiff_t>(used), received.end());
    } else {
        input_.insert(input_.end(), received.begin(), received.end());
        used = handleFrames(input_);
        input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(used));
    }
    if (closed_ || finishing_) {
        return;
    }
    // The clock starts for a newly begun frame, not for more bytes of the same one. A client that
    // sends a frame one byte at a time therefore still meets the frame time-out.
    if (!input_.empty() && (wasEmpty || used > 0)) {
        frameStarted_ = Clock::now();
    }
    rearmWatchdog();
    waitReadable();
}

size_t TcpConnection::handleFrames(std::span<const uint8_t> bytes) {
    size_t used = 0;
    // An outcome may end the connection. Frames buffered behind it must then stay unhandled.
    while (!closed_ && !finishing_) {
        size_t consumed = 0;
        auto outcome = endpoint_.handler().nextStreamFrame(bytes.subspan(used), consumed, session_);
        if (!outcome) {
            break;
        }
        used += consumed;
        lastActivity_ = Clock::now();
        dispatch(std::move(*outcome));
    }
    return used;
}

void TcpConnection::dispatch(Outcome outcome) {
    if (outcome.reply.empty()) {
        if (outcome.close) {
            // An UnRegisterSession ends up here. finish() still sends the replies already queued.
            finish();
        }
    } else {
        Delivery delivery{std::move(outcome.reply), outcome.close};
        // Only answers to a SendRRData that got as far as the device model are spoilt. List
        // replies, session replies and earlier errors go out whole.
        if (outcome.cipMessage) {
            delivery = spoilReply(endpoint_.faults(), std::move(delivery.bytes), context_.random);
        }
        uint32_t delayMs = outcome.delayMs;
        if (outcome.randomDelayMaxMs > 0) {
            delayMs += std::uniform_int_distribution<uint32_t>(
                0, outcome.randomDelayMaxMs)(context_.random);
        }
        if (delayMs == 0) {
            send(std::move(delivery));
        } else {
            // The entry must be in the list before its timer starts, as the handler uses the
            // iterator to find and erase it. Iterators of a std::list stay valid while other
            // entries come and go.
            auto at =
                delayed_.insert(delayed_.end(), DelayedReply{asio::steady_timer(context_.io), {}});
            at->delivery = std::move(delivery);
            at->timer.expires_after(std::chrono::milliseconds(delayMs));
            at->timer.async_wait([self = shared_from_this(), at](const std::error_code& error) {
                if (error || self->closed_) {
                    return;  // dropped with the connection, or by finish()
                }
                // Moved out first because erase() destroys the entry. Erasing before send() keeps
                // deadline() and write() from counting it as still delayed.
                Delivery due = std::move(at->delivery);
                self->delayed_.erase(at);
                self->send(std::move(due));
            });
        }
    }
    if (outcome.cipMessage) {
        endpoint_.cipMessageAnswered();
    }
}

void TcpConnection::send(Delivery delivery) {
    if (closed_) {
        return;
    }
    // Counts the new reply as well: 1,000,000 bytes waiting plus a reply of 50,000 exceed the
    // default limit of 1,048,576, and the connection closes.
    pendingBytes_ += delivery.bytes.size();
    if (pendingBytes_ > context_.limits.maxPendingOutput) {
        close();  // the client does not read its replies
        return;
    }
    // An empty entry at the end of the queue would never be removed, since written() moves on only
    // while it has sent bytes to account for.
    if (!delivery.bytes.empty()) {
        output_.push_back(std::move(delivery.bytes));
    }
    // The reply is queued before this, so finish() finds output to wait for and does not close at
    // once.
    if (delivery.closeAfter) {
        finish();
    }
    // A running write picks up the new entry on its next round. A second one beside it would mix
    // the bytes of two replies.
    if (!writing_ && !closed_) {
        write();
    }
}

void TcpConnection::write() {
    if (output_.empty()) {
        writing_ = false;
        if (closeAfterOutput_) {
            close();
            return;
        }
        if (delayed_.empty()) {
            lastActivity_ = Clock::now();  // the time spent on our own replies is not idle
        }
        rearmWatchdog();
        return;
    }
    writing_ = true;
    uint32_t slowMs = endpoint_.faults().slowBytesMs;
    // Sends one byte, pauses for slowMs and starts over: a 40-byte reply at 50 ms takes about 2
    // seconds. writing_ stays true during the pause, so send() starts no second chain.
    if (slowMs > 0) {
        asio::async_write(
            socket_, asio::buffer(output_.front().data() + outputOffset_, 1),
            [self = shared_from_this(), slowMs](const std::error_code& error, size_t count) {
                if (self->closed_) {
                    return;
                }
                if (error) {
                    self->close();
                    return;
                }
                self->written(count);
                self->slowTimer_.expires_after(std::chrono::milliseconds(slowMs));
                self->slowTimer_.async_wait([self](const std::error_code& waitError) {
                    if (!waitError && !self->closed_) {
                        self->write();
                    }
                });
            });
        return;
    }
    // The buffers point into the vectors in output_, which must stay in place until the write
    // ends. Replies appended meanwhile do not move them, as push_back on a deque keeps references
    // to its elements valid. Only the first entry can be partly sent already.
    std::vector<asio::const_buffer> buffers;
    for (size_t i = 0; i < output_.size() && i < kMaxGather; ++i) {
        size_t skip = i == 0 ? outputOffset_ : 0;
        buffers.emplace_back(output_[i].data() + skip, output_[i].size() - skip);
    }
    asio::async_write(socket_, buffers,
                      [self = shared_from_this()](const std::error_code& error, size_t count) {
                          if (self->closed_) {
                              return;
                          }
                          if (error) {
                              self->close();
                              return;
                          }
                          self->written(count);
                          self->write();
                      });
}

// Spreads the sent count over the queue: after a write of two replies of 30 and 50 bytes, 80 bytes
// remove both and leave the offset at 0. The capture gets one call per reply, or per byte when the
// device is slow.
void TcpConnection::written(size_t bytes) {
    pendingBytes_ -= bytes;
    while (bytes > 0) {
        const auto& front = output_.front();
        size_t part = std::min(bytes, front.size() - outputOffset_);
        if (context_.capture != nullptr) {
            context_.capture->tcp(device_, client_, sequence_.fromDevice, sequence_.toDevice,
                                  std::span(front.data() + outputOffset_, part));
        }
        outputOffset_ += part;
        bytes -= part;
        if (outputOffset_ == front.size()) {
            output_.pop_front();
            outputOffset_ = 0;
        }
    }
}

// The moment at which the connection is due to close, or max() for none. Idle time does not count
// while replies are waiting. With the default limits, a last complete frame at 0 s and a new one
// begun at 55 s give the earlier of 60 s and 65 s, so 60 s.
TcpConnection::Clock::time_point TcpConnection::deadline() const {
    auto ms = [](uint32_t value) { return std::chrono::milliseconds(value); };
    if (finishing_) {
        return frameStarted_ + ms(context_.limits.frameTimeoutMs);
    }
    auto at = Clock::time_point::max();
    if (delayed_.empty() && output_.empty()) {
        at = lastActivity_ + ms(context_.limits.idleTimeoutMs);
    }
    if (!input_.empty()) {
        at = std::min(at, frameStarted_ + ms(context_.limits.frameTimeoutMs));
    }
    return at;
}

// A deadline that moves later leaves the timer alone: armed for 60 s, it fires, finds the deadline
// now at 90 s and is armed again. This saves a timer change for each frame received.
void TcpConnection::rearmWatchdog() {
    auto at = deadline();
    if (at == Clock::time_point::max() || (watchdogArmed_ && at >= watchdog_.expiry())) {
        return;  // nothing to watch, or the armed wait comes first and checks again
    }
    watchdogArmed_ = true;
    // Setting a new expiry cancels the wait in progress. Its handler returns on the error before
    // it reaches watchdogArmed_, which by then belongs to the new wait.
    watchdog_.expires_at(at);
    watchdog_.async_wait([self = shared_from_this()](const std::error_code& error) {
        if (error || self->closed_) {
            return;  // replaced by an earlier deadline, or closed
        }
        self->watchdogArmed_ = false;
        if (Clock::now() >= self->deadline()) {
            self->close();
            return;
        }
        self->rearmWatchdog();
    });
}

}  // namespace devsim
