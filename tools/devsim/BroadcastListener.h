// The UDP socket on the wildcard address and the devices' port that receives what is sent to
// a broadcast address (255.255.255.255, or the broadcast address of an interface such as
// 127.255.255.255 on lo) and hands it to every device. The destination of each datagram comes
// with it (IP_PKTINFO): one that is not a broadcast is for no device and is dropped. Runs on
// the server's one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <system_error>
#include <unordered_set>
#include <vector>

#include <asio.hpp>

#include "DeviceEndpoint.h"
#include "ServerContext.h"

namespace devsim {

class BroadcastListener {
public:
    BroadcastListener(ServerContext& context,
                      const std::vector<std::unique_ptr<DeviceEndpoint>>& endpoints);

    std::error_code open(uint16_t port);
    void close();

private:
    void wait();
    void receive();

    ServerContext& context_;
    const std::vector<std::unique_ptr<DeviceEndpoint>>& endpoints_;
    asio::ip::udp::socket socket_;
    uint16_t port_ = 0;
    std::unordered_set<uint32_t> broadcastAddresses_;
};

}  // namespace devsim
