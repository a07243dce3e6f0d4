// One datagram sent to many hosts at once: by sendmmsg on Linux, one system call for the whole
// burst; elsewhere by one send_to per host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include <asio/ip/udp.hpp>

namespace dtl::enip {

// The most hosts one call takes.
inline constexpr size_t kMaxBurst = 256;

struct BurstSent {
    size_t sent = 0;         // hosts[0, sent) were sent to
    asio::error_code error;  // why hosts[sent] was not, when sent < hosts.size()
};

// Sends `datagram` to each of `hosts` (IPv4, host order; at most kMaxBurst) at `port`, in
// order, up to the first that fails. `socket` is open and non-blocking.
BurstSent sendToEach(asio::ip::udp::socket& socket, std::span<const uint8_t> datagram,
                     std::span<const uint32_t> hosts, uint16_t port);

}  // namespace dtl::enip
