/*
 * Receives broadcast datagrams for the simulated devices: open() binds a wildcard UDP socket,
 * wait() arms one readiness wait, and receive() reads one datagram, filters it by sender and
 * destination, hands it to the endpoints and calls wait() again. The set of broadcast addresses is
 * taken once, in the constructor. The endpoint list is held by reference and must outlive the
 * listener. Received bytes lie in the scratch buffer of the server context, so an endpoint has to
 * be done with them when its call returns.
 */
#include "BroadcastListener.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>

namespace devsim {
namespace {

constexpr uint32_t kLimitedBroadcast = 0xFFFFFFFF;
constexpr uint32_t kLoopbackNet = 0x7F000000;
constexpr uint32_t kLoopbackMask = 0xFF000000;

// The caller checks the family first. Copying into a sockaddr_in avoids reading the generic
// sockaddr through a pointer of another type.
uint32_t hostOrder(const sockaddr* address) {
    sockaddr_in in{};
    std::memcpy(&in, address, sizeof in);
    return ntohl(in.sin_addr.s_addr);
}

// 255.255.255.255 and each IPv4 interface's broadcast address; lo has none of its own, but
// datagrams to the top of its 127/8 are delivered as broadcasts all the same.
std::unordered_set<uint32_t> localBroadcastAddresses() {
    std::unordered_set<uint32_t> addresses{kLimitedBroadcast};
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return addresses;
    }
    for (ifaddrs* at = list; at != nullptr; at = at->ifa_next) {
        if (at->ifa_addr == nullptr || at->ifa_addr->sa_family != AF_INET ||
            at->ifa_netmask == nullptr) {
            continue;
        }
        addresses.insert(hostOrder(at->ifa_addr) | ~hostOrder(at->ifa_netmask));
        if ((at->ifa_flags & IFF_BROADCAST) != 0 && at->ifa_broadaddr != nullptr) {
            addresses.insert(hostOrder(at->ifa_broadaddr));
        }
    }
    freeifaddrs(list);
    return addresses;
}

}  // namespace

BroadcastListener::BroadcastListener(ServerContext& context,
                                     const std::vector<std::unique_ptr<DeviceEndpoint>>& endpoints)
    : context_(context),
      endpoints_(endpoints),
      socket_(context.io),
      broadcastAddresses_(localBroadcastAddresses()) {}

std::error_code BroadcastListener::open(uint16_t port) {
    close();
    port_ = port;
    std::error_code error;
    socket_.open(asio::ip::udp::v4(), error);
    if (!error) {
        // Has to be set before bind, because the endpoints bind their own addresses on the same
        // port.
        socket_.set_option(asio::socket_base::reuse_address(true), error);
    }
    if (!error) {
        socket_.bind({asio::ip::address_v4::any(), port}, error);
    }
    if (!error) {
        socket_.non_blocking(true, error);
    }
    int on = 1;
    // Without IP_PKTINFO recvmsg would not tell the destination, and receive() drops a datagram
    // whose destination it does not know.
    if (!error &&
        setsockopt(socket_.native_handle(), IPPROTO_IP, IP_PKTINFO, &on, sizeof on) != 0) {
        error = std::error_code(errno, std::system_category());
    }
    if (error) {
        close();
        return error;
    }
    wait();
    return {};
}

void BroadcastListener::close() {
    std::error_code ignored;
    socket_.close(ignored);
}

void BroadcastListener::wait() {
    socket_.async_wait(asio::ip::udp::socket::wait_read, [this](const std::error_code& error) {
        // An aborted wait comes from close(), so it ends the chain quietly.
        if (error == asio::error::operation_aborted || !socket_.is_open()) {
            return;
        }
        if (error) {
            std::fprintf(stderr, "devsim: broadcast UDP: %s\n", error.message().c_str());
            return;
        }
        receive();
    });
}

void BroadcastListener::receive() {
    sockaddr_in from{};
    alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(in_pktinfo))];
    iovec data{context_.scratch.data(), context_.scratch.size()};
    msghdr message{};
    message.msg_name = &from;
    message.msg_namelen = sizeof from;
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t count = recvmsg(socket_.native_handle(), &message, MSG_DONTWAIT);
    if (count >= 0) {
        std::optional<uint32_t> destination;
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
                in_pktinfo info{};
                std::memcpy(&info, CMSG_DATA(c), sizeof info);
                // ipi_addr is the destination in the packet's header, which for a broadcast is the
                // broadcast address itself.
                destination = ntohl(info.ipi_addr.s_addr);
            }
        }
        Endpoint sender{ntohl(from.sin_addr.s_addr), ntohs(from.sin_port)};
        // The wildcard socket also hears broadcasts of real networks: devsim answers only
        // requesters on loopback, so that it never sends a packet off this machine.
        bool fromLoopback = (sender.address & kLoopbackMask) == kLoopbackNet;
        if (fromLoopback && destination && broadcastAddresses_.count(*destination) != 0) {
            std::span<const uint8_t> bytes(context_.scratch.data(), static_cast<size_t>(count));
            if (context_.capture != nullptr) {
                context_.capture->udp(sender, {*destination, port_}, bytes);
            }
            asio::ip::udp::endpoint requester(asio::ip::address_v4(sender.address), sender.port);
            for (const auto& endpoint : endpoints_) {
                endpoint->broadcastDatagram(bytes, requester);
            }
        }
    }
    // A wait reports readiness once, so it is armed again here, also after a failed read or a
    // dropped datagram.
    wait();
}

}  // namespace devsim
