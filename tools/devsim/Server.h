// Serves the devices of a network, each on its own loopback address, TCP and UDP on one port,
// plus the wildcard socket that receives broadcasts. Everything runs on the one thread that
// runs the io_context; nothing is shared with another thread.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "AddressMap.h"
#include "BroadcastListener.h"
#include "DeviceEndpoint.h"
#include "ServerContext.h"

namespace devsim {

class Server {
public:
    Server(ServerContext& context, std::span<const ServedDevice> devices);

    // Opens every device's listeners on `port`; with 0, on one free port for all of them (a
    // few ports are tried). False with the reason in `error`; nothing stays open then.
    bool listen(uint16_t port, std::string& error);
    uint16_t port() const { return port_; }
    const std::vector<std::unique_ptr<DeviceEndpoint>>& endpoints() const { return endpoints_; }
    // Closes every listener and connection; the io_context then runs out of work.
    void stop();

private:
    ServerContext& context_;
    std::vector<std::unique_ptr<DeviceEndpoint>> endpoints_;
    BroadcastListener broadcast_;
    uint16_t port_ = 0;
};

}  // namespace devsim
