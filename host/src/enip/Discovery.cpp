/*
 * Sends ListIdentity requests and gathers the answers by sender address. start() opens the socket
 * and posts sendBurst(), which comes back burst by burst until the unicast targets are used up,
 * then turns to the broadcast and the window timer. Answers are read by drain() between bursts and
 * by receive() afterwards; both fill datagram_ and sender_, so they must not overlap. Each
 * datagram read goes through take(), and from there to accept() if its port is right. Handlers
 * hold a share of the object, and finished_ makes late ones do nothing.
 */
#include "enip/Discovery.h"

#include <algorithm>
#include <chrono>
#include <string>

#include <asio/post.hpp>

#include "api/Diagnostics.h"
#include "dtl/dtl.h"
#include "enip/DatagramBurst.h"

namespace dtl::enip {

// sendToEach() cuts a longer list short without an error, so a larger kBurst would not be the size
// really sent.
static_assert(Discovery::kBurst <= kMaxBurst);

Discovery::Discovery(asio::io_context& io, std::shared_ptr<const DiscoveryTargets> targets)
    : io_(io),
      targets_(std::move(targets)),
      socket_(io),
      timer_(io),
      unicastRequest_(request(false)),
      answered_(targets_->unicast.size(), false) {}

void Discovery::start(std::function<void(DiscoveryResult)> done) {
    done_ = std::move(done);
    asio::error_code error;
    socket_.open(asio::ip::udp::v4(), error);
    if (!error) {
        socket_.bind({asio::ip::address_v4::any(), 0}, error);
    }
    if (!error) {
        socket_.non_blocking(true, error);
    }
    if (!error && targets_->broadcast) {
        socket_.set_option(asio::socket_base::broadcast(true), error);
    }
    if (error) {
        api::diagnose("ENIP discovery: its UDP socket: " + error.message());
        result_.status = DTL_E_CONNECTION_FAILED;
        asio::post(io_, [self = shared_from_this()] { self->finish(); });
        return;
    }
    // Room for the answers of many bursts; the system may grant less, which the bursts
    // allow for.
    asio::error_code ignored;
    socket_.set_option(asio::socket_base::receive_buffer_size(1 << 20), ignored);
    asio::post(io_, [self = shared_from_this()] { self->sendBurst(); });
}

SenderContext Discovery::broadcastContext() const {
    SenderContext context{};
    // A window of 1000 gives 750. Windows under 4 divide to 0, which the clamp raises to 1; the
    // upper bound keeps the cast below from losing bits.
    uint32_t delay = std::clamp<uint32_t>(targets_->windowMs / 4 * 3, 1, 0xFFFF);  // 0: 2 s
    setMaxReplyDelay(context, static_cast<uint16_t>(delay));
    return context;
}

std::vector<uint8_t> Discovery::request(bool broadcast) const {
    Header header;
    header.command = command::kListIdentity;
    if (broadcast) {
        header.context = broadcastContext();
    }
    return encodeFrame(header, {});
}

void Discovery::sendBurst() {
    if (finished_) {
        return;
    }
    const auto& unicast = targets_->unicast;
    if (nextTarget_ < unicast.size()) {
        size_t count = std::min(kBurst, unicast.size() - nextTarget_);
        auto burst = sendToEach(socket_, unicastRequest_,
                                std::span(unicast).subspan(nextTarget_, count), targets_->port);
        advance(burst.sent);
        // A full send buffer says nothing about the host, so it does not count as one of its
        // attempts.
        if (burst.error == asio::error::would_block) {
            drain();
            awaitRoomToSend();
            return;
        }
        // Say 5 of 128 went out: the failing host now heads the next burst with one failure
        // counted. If it fails again at once, nothing was sent, the count reaches 2 and the host
        // is skipped.
        if (burst.error && ++sendFailures_ == kSendAttempts) {
            // No route to that host, or the like: it stays unanswered, as a silent one would.
            advance(1);
        }
        drain();
        if (nextTarget_ < unicast.size()) {
            // Posting between bursts lets other handlers of the I/O thread run.
            asio::post(io_, [self = shared_from_this()] { self->sendBurst(); });
            return;
        }
    }
    if (finished_) {
        return;
    }
    if (targets_->broadcast && !broadcastSent_) {
        asio::error_code error;
        socket_.send_to(asio::buffer(request(true)),
                        {asio::ip::address_v4(*targets_->broadcast), targets_->port}, 0, error);
        broadcastSent_ = !error;
    }
    if (!broadcastSent_ && answeredCount_ == unicast.size()) {
        finish();
        return;
    }
    receive();
    uint32_t waitMs = targets_->windowMs;
    if (broadcastSent_) {
        // A window of 1000 asks for a delay of 750, and 750 + 100 is below it, so the window
        // stands; with short windows the devices' minimum delay can make the wait longer.
        waitMs = std::max(waitMs, maxReplyDelayMs(broadcastContext()) + kBroadcastMargin);
    }
    timer_.expires_after(std::chrono::milliseconds(waitMs));
    timer_.async_wait([self = shared_from_this()](const asio::error_code& error) {
        if (!error) {
            self->finish();
        }
    });
}

void Discovery::awaitRoomToSend() {
    // A send buffer that never drains ends the round as its window would, with what came.
    timer_.expires_after(std::chrono::milliseconds(targets_->windowMs));
    timer_.async_wait([self = shared_from_this()](const asio::error_code& error) {
        if (!error) {
            self->finish();
        }
    });
    socket_.async_wait(asio::ip::udp::socket::wait_write,
                       [self = shared_from_this()](const asio::error_code& error) {
                           if (self->finished_) {
                               return;
                           }
                           if (error) {
                               self->finish();
                               return;
                           }
                           // Left running, this limit could end the round while later bursts are
                           // still going out.
                           self->timer_.cancel();
                           self->sendBurst();
                       });
}

void Discovery::advance(size_t sent) {
    if (sent > 0) {
        nextTarget_ += sent;
        sendFailures_ = 0;
    }
}

void Discovery::drain() {
    // take() may finish the round and close the socket, hence the look at finished_ on each turn.
    for (size_t read = 0; read < kMaxDrain && !finished_; ++read) {
        asio::error_code error;
        size_t bytes = socket_.receive_from(asio::buffer(datagram_), sender_, 0, error);
        if (error == asio::error::would_block) {
            return;
        }
        if (!error) {
            take(bytes);
        }
        // Another failure (an ICMP error of an earlier request reported on the socket) is
        // followed by what else has arrived.
    }
}

void Discovery::receive() {
    socket_.async_receive_from(
        asio::buffer(datagram_), sender_,
        [self = shared_from_this()](const asio::error_code& error, size_t bytes) {
            if (self->finished_) {
                return;
            }
            if (!error) {
                self->take(bytes);
            }
            // A failed receive (an ICMP error reported on the socket) ends nothing: the
            // other hosts may still answer within the window.
            if (!self->finished_) {
                self->receive();
            }
        });
}

void Discovery::take(size_t bytes) {
    // A device answers from the port it was asked on; any other sender on that host is not
    // the device.
    if (sender_.address().is_v4() && sender_.port() == targets_->port) {
        accept(sender_.address().to_v4().to_uint(), bytes);
    }
}

void Discovery::accept(uint32_t from, size_t bytes) {
    auto frame = parseFrame(std::span<const uint8_t>(datagram_).first(bytes));
    if (!frame || frame->header.command != command::kListIdentity ||
        frame->header.status != encapStatus::kSuccess) {
        return;
    }
    const auto& unicast = targets_->unicast;
    // The search needs targets_->unicast sorted; the position found also serves as the index into
    // answered_.
    auto at = std::lower_bound(unicast.begin(), unicast.end(), from);
    bool asked = at != unicast.end() && *at == from;
    if (!asked && !broadcastSent_) {
        return;
    }
    auto item = parseListIdentityReply(frame->data);
    // The limit holds only for hosts not asked by unicast; a configured host is kept even when
    // broadcast answers have filled the map.
    if (!item || (!asked && result_.found.size() >= kMaxFound)) {
        return;
    }
    // The first answer of a host stands. A repeat changes neither the entry nor the count, which
    // could otherwise reach the total with hosts still silent.
    result_.found.try_emplace(from, std::move(*item));
    if (asked && !answered_[at - unicast.begin()]) {
        answered_[at - unicast.begin()] = true;
        ++answeredCount_;
    }
    if (!broadcastSent_ && nextTarget_ == unicast.size() && answeredCount_ == unicast.size()) {
        finish();
    }
}

void Discovery::finish() {
    if (finished_) {
        return;
    }
    finished_ = true;
    asio::error_code ignored;  // the round is over whatever closing the socket says
    socket_.close(ignored);
    timer_.cancel();
    // `done` runs last, with the socket closed and done_ already emptied, so a cancel() from
    // within it finds nothing left to stop.
    auto done = std::move(done_);
    done_ = nullptr;
    done(std::move(result_));
}

// Ends the round without a result. Handlers still queued see finished_ and return; dropping done_
// also releases what it captured.
void Discovery::cancel() {
    finished_ = true;
    done_ = nullptr;
    asio::error_code ignored;  // as in finish()
    socket_.close(ignored);
    timer_.cancel();
}

}  // namespace dtl::enip
