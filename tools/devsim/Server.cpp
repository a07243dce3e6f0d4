/*
 * Opens and closes all device endpoints and the broadcast listener as one unit on a shared port.
 * The endpoints open in turn, and a failure in one closes them all before another try or the error
 * return. The broadcast socket comes last, and without it the server still runs.
 */
#include "Server.h"

#include "model/Description.h"

#include <cstdio>

namespace devsim {
namespace {

// With port 0, how many free ports are tried before giving up: each device's address may
// have that port taken by some other program.
constexpr int kPortAttempts = 20;

}  // namespace

Server::Server(ServerContext& context, std::span<const ServedDevice> devices)
    : context_(context), broadcast_(context, endpoints_) {
    for (const auto& served : devices) {
        endpoints_.push_back(std::make_unique<DeviceEndpoint>(context_, served));
    }
}

bool Server::listen(uint16_t port, std::string& error) {
    for (int attempt = 0; attempt < kPortAttempts; ++attempt) {
        uint16_t chosen = port;
        std::error_code failure;
        const DeviceEndpoint* failed = nullptr;
        for (auto& endpoint : endpoints_) {
            failure = endpoint->open(chosen);
            if (failure) {
                failed = endpoint.get();
                break;
            }
            // With port 0 the first endpoint gets a free port from the system, and the following
            // ones are asked for that same number.
            chosen = endpoint->port();
        }
        if (!failure) {
            port_ = chosen;
            if (auto broadcastError = broadcast_.open(port_)) {
                std::fprintf(stderr, "devsim: no broadcast discovery on port %u: %s\n", port_,
                             broadcastError.message().c_str());
            }
            return true;
        }
        stop();
        // Another try helps only when a port picked by the system was taken on a later address. A
        // fixed port would fail again in the same way.
        if (port != 0 || failure != asio::error::address_in_use) {
            error = dtl::model::ipv4Text(failed->served().loopback) + ":" + std::to_string(chosen) +
                    ": " + failure.message();
            return false;
        }
    }
    error = "no port was free on every device's address after " + std::to_string(kPortAttempts) +
            " attempts";
    return false;
}

void Server::stop() {
    broadcast_.close();
    for (auto& endpoint : endpoints_) {
        endpoint->close();
    }
}

}  // namespace devsim
