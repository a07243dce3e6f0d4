/*
 * Sends one datagram to a list of IPv4 hosts, with one of two bodies of sendToEach() chosen at
 * compile time. Both stop at the first host that fails and tell how many went out before it, so
 * that a caller can resume from that index. On a non-blocking socket a full send buffer comes back
 * as that error.
 */
#include "enip/DatagramBurst.h"

#include <algorithm>
#include <array>
#include <cerrno>

#ifdef __linux__
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

namespace dtl::enip {

#ifdef __linux__

BurstSent sendToEach(asio::ip::udp::socket& socket, std::span<const uint8_t> datagram,
                     std::span<const uint32_t> hosts, uint16_t port) {
    size_t count = std::min(hosts.size(), kMaxBurst);
    std::array<sockaddr_in, kMaxBurst> to{};
    std::array<mmsghdr, kMaxBurst> messages{};
    // sendmmsg takes the data as writable, though it only reads it.
    iovec data{const_cast<uint8_t*>(datagram.data()), datagram.size()};
    for (size_t i = 0; i < count; ++i) {
        to[i].sin_family = AF_INET;
        to[i].sin_port = htons(port);
        to[i].sin_addr.s_addr = htonl(hosts[i]);
        messages[i].msg_hdr.msg_name = &to[i];
        messages[i].msg_hdr.msg_namelen = sizeof to[i];
        // Each message points at the same payload; only the addresses differ.
        messages[i].msg_hdr.msg_iov = &data;
        messages[i].msg_hdr.msg_iovlen = 1;
    }
    BurstSent result;
    while (result.sent < count) {
        // The kernel may take fewer messages than offered: with 100 of 128 sent, the next call
        // starts at messages[100] with 28 left.
        int sent = ::sendmmsg(socket.native_handle(), messages.data() + result.sent,
                              static_cast<unsigned>(count - result.sent), 0);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        // A return of zero sets no errno, so EIO stands in for it and the loop cannot spin.
        if (sent <= 0) {
            // A failure after the first message is not reported, so it is the next call's.
            result.error = asio::error_code(sent < 0 ? errno : EIO, asio::system_category());
            break;
        }
        result.sent += static_cast<size_t>(sent);
    }
    return result;
}

#else

BurstSent sendToEach(asio::ip::udp::socket& socket, std::span<const uint8_t> datagram,
                     std::span<const uint32_t> hosts, uint16_t port) {
    BurstSent result;
    for (uint32_t host : hosts.first(std::min(hosts.size(), kMaxBurst))) {
        socket.send_to(asio::buffer(datagram.data(), datagram.size()),
                       {asio::ip::address_v4(host), port}, 0, result.error);
        if (result.error) {
            break;
        }
        ++result.sent;
    }
    return result;
}

#endif

}  // namespace dtl::enip
