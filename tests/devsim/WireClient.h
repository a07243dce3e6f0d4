// Plain blocking socket clients for the tests of the running simulator: a TCP connection and
// a UDP socket that send frames built by the wire code and read frames back. Every receive is
// bounded by a time-out (SO_RCVTIMEO), so a reply that never comes fails the test instead of
// hanging it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "model/Description.h"
#include "model/Epath.h"
#include "wire/Cpf.h"
#include "wire/Encapsulation.h"
#include "wire/MessageRouter.h"
#include "wire/UnconnectedSend.h"

namespace devsimtest {

namespace enip = dtl::enip;
namespace model = dtl::model;

using Bytes = std::vector<uint8_t>;
using std::chrono::milliseconds;

// Default limit for one receive on either client. It exceeds the 2000 ms default of
// routedIdentity, so an error reply sent when that time runs out can still arrive before the
// client gives up.
inline constexpr milliseconds kReplyWait{3000};

struct Received {
    enip::Header header;
    Bytes data;
};

// `address` must be dotted IPv4 text that parseIpv4 accepts, because its result is dereferenced
// here. Port and address are both converted from host to network byte order.
inline sockaddr_in socketAddress(const std::string& address, uint16_t port) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(*model::parseIpv4(address));
    return to;
}

// A `wait` of zero switches the time-out off, since SO_RCVTIMEO reads zero as "block for ever".
// The split keeps the microseconds below one million: 1500 ms becomes 1 s and 500000 us.
inline void setReceiveTimeout(int fd, milliseconds wait) {
    timeval tv{static_cast<time_t>(wait.count() / 1000),
               static_cast<suseconds_t>(wait.count() % 1000 * 1000)};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

// The length is not set here because encodeFrame writes it from the data. Requests share one fixed
// context, so it cannot tell two replies apart.
inline enip::Header header(uint16_t command, uint32_t session = 0) {
    enip::Header h;
    h.command = command;
    h.session = session;
    h.context = {'d', 'e', 'v', 's', 'i', 'm', '0', '1'};
    return h;
}

inline Bytes frame(const enip::Header& h, std::span<const uint8_t> data = {}) {
    return enip::encodeFrame(h, data);
}

// A Message Router request to class, instance and optional attribute.
inline Bytes cipRequest(uint8_t service, uint16_t classId, uint16_t instance,
                        std::optional<uint16_t> attribute = {}) {
    auto path = model::logicalPath(classId, instance, attribute);
    // Get_Attributes_All of Identity instance 1 comes out as 01 02 20 01 24 01: the service, the
    // path length in 16-bit words, then the path.
    return enip::encodeRequest({service, path, {}});
}

inline Bytes getAttributesAll(uint16_t classId = model::classId::kIdentity, uint16_t instance = 1) {
    return cipRequest(model::service::kGetAttributesAll, classId, instance);
}

// Unconnected Send of Get_Attributes_All of Identity instance 1 along `route`.
inline Bytes routedIdentity(std::span<const uint8_t> route, uint32_t timeoutMs = 2000) {
    auto path = model::logicalPath(model::classId::kIdentity, 1);
    // The inner path names the object inside the target device, while `route` tells how to reach
    // that device. The time-out travels in the request as ticks, not milliseconds.
    return enip::encodeUnconnectedSend({model::service::kGetAttributesAll, path, {}}, route,
                                       enip::ticksFor(timeoutMs));
}

// The CIP reply inside SendRRData reply data.
inline std::optional<model::Reply> cipReply(const Received& received) {
    // Two layers are opened in turn, the SendRRData item list and then the CIP reply in its data
    // item. Failure of either gives an empty result, so a caller cannot tell which one was
    // malformed.
    auto rr = enip::parseRRData(received.data);
    if (!rr) {
        return std::nullopt;
    }
    return enip::parseReply(rr->cip);
}

class TcpClient {
public:
    TcpClient() = default;
    // The object owns its descriptor. A copy would close the same number a second time, perhaps
    // after the system had given it to another socket.
    TcpClient(const TcpClient&) = delete;
    TcpClient& operator=(const TcpClient&) = delete;
    ~TcpClient() { close(); }

    // Any earlier connection is dropped first, so one client can be reused. `wait` limits each
    // later receive but not the connect itself, as it is set afterwards. On failure no descriptor
    // is left open.
    bool connect(const std::string& address, uint16_t port, milliseconds wait = kReplyWait) {
        close();
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        auto to = socketAddress(address, port);
        if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
            close();
            return false;
        }
        int on = 1;
        // Without this, Nagle's algorithm could hold back a small frame until earlier data is
        // acknowledged, which would distort tests that measure reply times.
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        setReceiveTimeout(fd_, wait);
        return true;
    }
    void close() {
        if (fd_ >= 0) {
            ::close(fd_);
            // The -1 makes a second call do nothing, which matters because connect and the
            // destructor both call close whatever the state.
            fd_ = -1;
        }
    }
    // Lent for socket calls that the class does not wrap; the client keeps ownership and still
    // closes it.
    int fd() const { return fd_; }

    bool send(std::span<const uint8_t> bytes) {
        size_t sent = 0;
        while (sent < bytes.size()) {
            // The kernel may take part of the bytes, so the loop continues from `sent`.
            // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
            // SIGPIPE that would end the test process.
            ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) {
                return false;
            }
            sent += static_cast<size_t>(n);
        }
        return true;
    }

    // Exactly `count` bytes, or empty on a time-out or a close.
    std::optional<Bytes> receiveBytes(size_t count) {
        Bytes bytes(count);
        size_t got = 0;
        while (got < count) {
            // TCP may deliver a frame in pieces. The time-out applies to each recv, so a peer that
            // keeps trickling bytes can stretch the total beyond it. A count of zero skips the
            // loop and yields an empty vector, which is a success and not a failure.
            ssize_t n = recv(fd_, bytes.data() + got, count - got, 0);
            if (n <= 0) {
                return std::nullopt;
            }
            got += static_cast<size_t>(n);
        }
        return bytes;
    }

    // Reads the fixed-size header first, then as many bytes as its length field announces, so
    // bytes of a following frame stay in the socket. After a failure part of a frame may already
    // be consumed, and the connection is no longer at a frame boundary.
    std::optional<Received> receive() {
        auto head = receiveBytes(enip::kHeaderSize);
        if (!head) {
            return std::nullopt;
        }
        Received r{*enip::parseHeader(*head), {}};
        auto data = receiveBytes(r.header.length);
        if (!data) {
            return std::nullopt;
        }
        r.data = std::move(*data);
        return r;
    }

    // Takes the next frame on the stream as the reply without comparing command or context.
    // Replies to frames sent earlier must therefore be read first.
    std::optional<Received> exchange(const Bytes& request) {
        if (!send(request)) {
            return std::nullopt;
        }
        return receive();
    }

    // The session handle, or 0 when registration failed.
    uint32_t registerSession() {
        // The request goes out with session 0; the handle to use from then on is in the header of
        // the reply.
        auto reply =
            exchange(frame(header(enip::command::kRegisterSession), enip::encodeRegisterSession()));
        return reply && reply->header.status == 0 ? reply->header.session : 0;
    }

    std::optional<Received> sendRRData(uint32_t session, std::span<const uint8_t> cip) {
        return exchange(
            frame(header(enip::command::kSendRRData, session), enip::encodeRRData(cip)));
    }

    // True when the peer closes (or resets) the connection within `wait`; bytes it still
    // sends before closing are skipped.
    bool closedByPeer(milliseconds wait) {
        auto deadline = std::chrono::steady_clock::now() + wait;
        uint8_t sink[4096];
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd_, POLLIN, 0};
            auto left = std::chrono::duration_cast<milliseconds>(deadline -
                                                                 std::chrono::steady_clock::now());
            // The clamp covers the deadline passing between the loop test and the subtraction,
            // since a negative poll time-out would wait for ever.
            if (poll(&p, 1, static_cast<int>(std::max<long long>(left.count(), 0))) <= 0) {
                continue;
            }
            ssize_t n = recv(fd_, sink, sizeof sink, MSG_DONTWAIT);
            // Zero is an orderly close and an error such as ECONNRESET is a reset; both count as
            // closed. EAGAIN means that poll woke with nothing to read, so the wait goes on.
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
                return true;
            }
        }
        return false;
    }

private:
    int fd_ = -1;
};

class UdpClient {
public:
    UdpClient() {
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        int on = 1;
        // The system refuses to send to a broadcast address unless this option is set. The socket
        // is not bound, so it gets its local port with the first sendTo, and replies come back to
        // that port.
        setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
        setReceiveTimeout(fd_, kReplyWait);
    }
    UdpClient(const UdpClient&) = delete;
    UdpClient& operator=(const UdpClient&) = delete;
    ~UdpClient() { ::close(fd_); }

    void setTimeout(milliseconds wait) { setReceiveTimeout(fd_, wait); }

    bool sendTo(const std::string& address, uint16_t port, std::span<const uint8_t> bytes) {
        auto to = socketAddress(address, port);
        // A datagram is sent whole or not at all, so no loop is needed as in TcpClient::send.
        return sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to),
                      sizeof to) == static_cast<ssize_t>(bytes.size());
    }

    // `from` is the sender's IPv4 address as text, which tells apart the devices that answer one
    // broadcast.
    struct Datagram {
        Bytes bytes;
        std::string from;
    };
    std::optional<Datagram> receive() {
        // Larger than any UDP payload over IPv4, so a datagram is not cut off.
        Bytes bytes(65536);
        sockaddr_in from{};
        socklen_t size = sizeof from;
        ssize_t n =
            recvfrom(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&from), &size);
        // Zero is a valid empty datagram here, unlike on TCP, where it means that the peer closed.
        if (n < 0) {
            return std::nullopt;
        }
        bytes.resize(static_cast<size_t>(n));
        char text[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
        return Datagram{std::move(bytes), text};
    }

private:
    int fd_ = -1;
};

// Route segments: port 1 slot S, or port P to an IPv4 address.
inline Bytes route(std::initializer_list<std::pair<uint8_t, std::string>> hops) {
    Bytes out;
    for (const auto& [port, link] : hops) {
        if (link.find('.') == std::string::npos) {
            model::appendPortSegment(out, port, static_cast<uint8_t>(std::stoi(link)));
        } else {
            model::appendPortSegment(out, port, link);
        }
    }
    return out;
}

}  // namespace devsimtest
