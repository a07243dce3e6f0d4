// One served device on its loopback address: the TCP listener and its connections, the UDP
// socket, and the device's restarts (the restartAfterRequests fault: after that many SendRRData
// requests every connection and both listeners go, and come back after restartPauseMs).
// Runs on the server's one thread.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

#include <asio.hpp>

#include "AddressMap.h"
#include "RequestHandler.h"
#include "ServerContext.h"

namespace devsim {

class TcpConnection;

class DeviceEndpoint {
public:
    DeviceEndpoint(ServerContext& context, const ServedDevice& served);

    // Binds TCP and UDP on the device's address and `port` (0: a free one, the TCP listener's
    // choice) and starts serving. On failure nothing stays open.
    std::error_code open(uint16_t port);
    // Closes the listeners and every connection, for good.
    void close();
    uint16_t port() const { return port_; }
    const ServedDevice& served() const { return served_; }
    std::string addressText() const;

    // A datagram that reached every device through a broadcast address.
    void broadcastDatagram(std::span<const uint8_t> bytes, const asio::ip::udp::endpoint& from);

    // For its connections.
    RequestHandler& handler() { return *handler_; }
    const dtl::model::WireFaults& faults() const { return served_.device->faults; }
    void connectionClosed(TcpConnection* connection);
    void cipMessageAnswered();

private:
    struct DelayedDatagram {
        asio::steady_timer timer;
        std::vector<uint8_t> bytes;
        asio::ip::udp::endpoint to;
    };

    std::error_code openListeners();
    void closeListeners();
    void accept();
    void acceptLater();
    void waitDatagram();
    void receiveDatagram();
    void sendDatagram(std::span<const uint8_t> bytes, const asio::ip::udp::endpoint& to);
    void restart();
    void reopen(int attempt);

    ServerContext& context_;
    ServedDevice served_;
    uint16_t port_ = 0;
    std::optional<RequestHandler> handler_;  // made once the port is known
    asio::ip::tcp::acceptor acceptor_;
    asio::ip::udp::socket udp_;
    // Handlers of a closed listener that still arrive carry an older generation.
    uint32_t generation_ = 0;
    bool acceptErrorReported_ = false;
    asio::steady_timer acceptRetry_;
    std::unordered_map<TcpConnection*, std::weak_ptr<TcpConnection>> connections_;
    std::list<DelayedDatagram> delayed_;
    uint32_t requestsSinceRestart_ = 0;
    asio::steady_timer restartTimer_;
    bool closed_ = false;
};

}  // namespace devsim
