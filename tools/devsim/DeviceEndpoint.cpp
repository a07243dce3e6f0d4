/*
 * Serves one device over TCP and UDP with asio callbacks: accept() and waitDatagram() each start
 * one wait, and the handlers go on by starting the next. Opening and closing the listeners both
 * raise generation_, and a listener callback that finds another value than it captured drops out.
 * open() binds the sockets and then makes the request handler that connections and datagrams
 * share. A restart closes the listeners, tells the connections to finish and opens the listeners
 * again after a pause; close() also sets closed_, which keeps a pending restart from bringing the
 * device back.
 */
#include "DeviceEndpoint.h"

#include "model/Description.h"

#include <cstdio>

#include "TcpConnection.h"

namespace devsim {
namespace {

constexpr auto kAcceptRetry = std::chrono::milliseconds(50);
constexpr int kReopenAttempts = 10;

// An address that is not IPv4 becomes 0, since the capture knows IPv4 alone.
Endpoint endpointOf(const asio::ip::udp::endpoint& e) {
    return {e.address().is_v4() ? e.address().to_v4().to_uint() : 0, e.port()};
}

}  // namespace

DeviceEndpoint::DeviceEndpoint(ServerContext& context, const ServedDevice& served)
    : context_(context),
      served_(served),
      acceptor_(context.io),
      udp_(context.io),
      acceptRetry_(context.io),
      restartTimer_(context.io) {}

std::string DeviceEndpoint::addressText() const {
    return dtl::model::ipv4Text(served_.loopback) + ":" + std::to_string(port_);
}

std::error_code DeviceEndpoint::open(uint16_t port) {
    // Makes open() usable on an endpoint that is already serving: old listeners, connections and a
    // pending restart go first.
    close();
    closed_ = false;
    port_ = port;
    requestsSinceRestart_ = 0;
    std::error_code error = openListeners();
    if (error) {
        closed_ = true;
        return error;
    }
    // Made after the listeners because port_ may have been 0 until then. The callbacks armed by
    // openListeners() run later from the io context, so they find the handler in place.
    handler_.emplace(*served_.device, served_.loopback, port_);
    return {};
}

std::error_code DeviceEndpoint::openListeners() {
    asio::ip::address_v4 address(served_.loopback);
    std::error_code error;
    acceptor_.open(asio::ip::tcp::v4(), error);
    if (!error) {
        // A restart binds again while connections of the last one may be in TIME_WAIT.
        acceptor_.set_option(asio::socket_base::reuse_address(true), error);
    }
    if (!error) {
        acceptor_.bind({address, port_}, error);
    }
    if (!error) {
        acceptor_.listen(asio::socket_base::max_listen_connections, error);
    }
    // The system chose the TCP port; storing it makes UDP bind the same number below and makes a
    // restart come back on it.
    if (!error && port_ == 0) {
        port_ = acceptor_.local_endpoint(error).port();
    }
    if (!error) {
        udp_.open(asio::ip::udp::v4(), error);
    }
    if (!error) {
        // Shares the port with the wildcard socket that receives broadcasts.
        udp_.set_option(asio::socket_base::reuse_address(true), error);
    }
    if (!error) {
        udp_.bind({address, port_}, error);
    }
    if (!error) {
        udp_.non_blocking(true, error);
    }
    if (error) {
        closeListeners();
        return error;
    }
    // Raised before the first waits are armed, so that they capture the new value.
    ++generation_;
    accept();
    waitDatagram();
    return {};
}

void DeviceEndpoint::closeListeners() {
    ++generation_;
    std::error_code ignored;
    acceptor_.close(ignored);
    udp_.close(ignored);
    acceptRetry_.cancel();
    // Destroying the entries destroys their timers, which cancels the delayed replies still
    // waiting.
    delayed_.clear();
}

void DeviceEndpoint::close() {
    closed_ = true;
    closeListeners();
    restartTimer_.cancel();
    // connectionClosed() erases from connections_, so the loop runs over a copy that stays valid
    // if a connection reports its end meanwhile.
    auto connections = connections_;
    for (auto& [raw, weak] : connections) {
        if (auto connection = weak.lock()) {
            connection->close();
        }
    }
    connections_.clear();
}

void DeviceEndpoint::accept() {
    acceptor_.async_accept([this, generation = generation_](const std::error_code& error,
                                                            asio::ip::tcp::socket socket) {
        if (generation != generation_ || closed_ || error == asio::error::operation_aborted) {
            return;
        }
        if (error) {
            // Out of file descriptors, mostly: try again shortly rather than spin.
            if (!acceptErrorReported_) {
                acceptErrorReported_ = true;
                std::fprintf(stderr, "devsim: %s: accept: %s (retrying)\n", addressText().c_str(),
                             error.message().c_str());
            }
            acceptLater();
            return;
        }
        // At the session limit the connection is accepted and closed at once, so the client sees
        // it end rather than wait in the backlog.
        if (connections_.size() >= context_.limits.maxSessions) {
            std::error_code ignored;
            socket.close(ignored);
        } else {
            auto connection = std::make_shared<TcpConnection>(context_, *this, std::move(socket));
            // The map holds a weak_ptr, so it does not keep the connection alive. Once the local
            // shared_ptr is gone, that is up to what start() has set going.
            connections_.emplace(connection.get(), connection);
            connection->start();
        }
        accept();
    });
}

void DeviceEndpoint::acceptLater() {
    acceptRetry_.expires_after(kAcceptRetry);
    acceptRetry_.async_wait([this, generation = generation_](const std::error_code& error) {
        // closeListeners() cancels this timer; the generation check also covers an expiry that was
        // already queued by then.
        if (!error && generation == generation_) {
            accept();
        }
    });
}

void DeviceEndpoint::waitDatagram() {
    udp_.async_wait(asio::ip::udp::socket::wait_read,
                    [this, generation = generation_](const std::error_code& error) {
                        if (generation != generation_ || error == asio::error::operation_aborted) {
                            return;
                        }
                        if (error) {
                            std::fprintf(stderr, "devsim: %s: UDP: %s\n", addressText().c_str(),
                                         error.message().c_str());
                            return;
                        }
                        receiveDatagram();
                    });
}

void DeviceEndpoint::receiveDatagram() {
    asio::ip::udp::endpoint from;
    std::error_code error;
    size_t count = udp_.receive_from(asio::buffer(context_.scratch), from, 0, error);
    // Other errors are the ICMP news of an earlier reply that found nobody: nothing to do.
    if (!error) {
        std::span<const uint8_t> bytes(context_.scratch.data(), count);
        if (context_.capture != nullptr) {
            context_.capture->udp(endpointOf(from), {served_.loopback, port_}, bytes);
        }
        Outcome outcome = handler_->datagram(bytes, false);
        if (!outcome.reply.empty()) {
            sendDatagram(outcome.reply, from);
        }
    }
    // Armed again after a failed read too, or one stray error would leave the device deaf to UDP.
    waitDatagram();
}

void DeviceEndpoint::broadcastDatagram(std::span<const uint8_t> bytes,
                                       const asio::ip::udp::endpoint& from) {
    // handler_ outlives closeListeners(), so the state of the socket tells whether the device is
    // up.
    if (closed_ || !udp_.is_open()) {
        return;  // away for a restart
    }
    Outcome outcome = handler_->datagram(bytes, true);
    if (outcome.reply.empty()) {
        return;
    }
    // The reply waits the fixed delay plus a random share: delayMs 100 and randomDelayMaxMs 500
    // give 100 to 600 ms, both ends included. A maximum of 0 leaves the fixed delay.
    uint32_t delayMs = outcome.delayMs + std::uniform_int_distribution<uint32_t>(
                                             0, outcome.randomDelayMaxMs)(context_.random);
    // A list keeps its iterators valid while other entries come and go, so the timer's handler can
    // hold `at`.
    auto at =
        delayed_.insert(delayed_.end(), DelayedDatagram{asio::steady_timer(context_.io), {}, from});
    at->bytes = std::move(outcome.reply);
    at->timer.expires_after(std::chrono::milliseconds(delayMs));
    at->timer.async_wait([this, at](const std::error_code& error) {
        // On cancellation the entry may already be destroyed, so `at` must not be touched here.
        if (error) {
            return;  // the device closed or restarted
        }
        sendDatagram(at->bytes, at->to);
        // Has to come last: it destroys the bytes, the target address and the timer of this reply.
        delayed_.erase(at);
    });
}

void DeviceEndpoint::sendDatagram(std::span<const uint8_t> bytes,
                                  const asio::ip::udp::endpoint& to) {
    std::error_code error;
    // A datagram that the socket cannot take at once is lost, as UDP may lose it anyway.
    udp_.send_to(asio::buffer(bytes.data(), bytes.size()), to, 0, error);
    if (!error && context_.capture != nullptr) {
        context_.capture->udp({served_.loopback, port_}, endpointOf(to), bytes);
    }
}

void DeviceEndpoint::connectionClosed(TcpConnection* connection) {
    connections_.erase(connection);
}

// Counts over all connections of the device. With restartAfterRequests 3, two calls return early
// and the third restarts the device and starts the count again; 0 turns the fault off.
void DeviceEndpoint::cipMessageAnswered() {
    uint32_t after = faults().restartAfterRequests;
    if (after == 0 || ++requestsSinceRestart_ < after) {
        return;
    }
    requestsSinceRestart_ = 0;
    restart();
}

// Unlike close(), this leaves closed_ false, calls finish() on the connections instead of close(),
// and keeps handler_, so what the handler holds outlasts the restart.
void DeviceEndpoint::restart() {
    closeListeners();
    auto connections = connections_;
    for (auto& [raw, weak] : connections) {
        if (auto connection = weak.lock()) {
            connection->finish();
        }
    }
    restartTimer_.expires_after(std::chrono::milliseconds(faults().restartPauseMs));
    restartTimer_.async_wait([this](const std::error_code& error) {
        if (!error && !closed_) {
            reopen(1);
        }
    });
}

// Attempts are numbered from 1 and lie restartPauseMs apart. After attempt 10 fails no timer is
// set, and the device stays away until open() is called.
void DeviceEndpoint::reopen(int attempt) {
    std::error_code error = openListeners();
    if (!error) {
        return;
    }
    bool again = attempt < kReopenAttempts;
    std::fprintf(stderr, "devsim: %s: cannot listen again after a restart: %s%s\n",
                 addressText().c_str(), error.message().c_str(),
                 again ? " (trying again)" : " (giving up)");
    if (again) {
        restartTimer_.expires_after(std::chrono::milliseconds(faults().restartPauseMs));
        restartTimer_.async_wait([this, attempt](const std::error_code& waitError) {
            if (!waitError && !closed_) {
                reopen(attempt + 1);
            }
        });
    }
}

}  // namespace devsim
