// The EtherNet/IP face of one simulated device, without sockets: received bytes in, the reply
// frame and what the transport must do about it out. The CIP requests go to the device model
// (Device::answer), which also routes Unconnected Send into backplanes and bridged networks.
// Not thread-safe: the server uses each handler from its one thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "model/Network.h"
#include "wire/Encapsulation.h"

namespace devsim {

// One TCP connection's session: 0 until RegisterSession succeeds.
struct Session {
    uint32_t handle = 0;
};

struct Outcome {
    std::vector<uint8_t> reply;     // a whole frame; empty: nothing to send
    uint32_t delayMs = 0;           // send the reply that long after the request
    uint32_t randomDelayMaxMs = 0;  // and a further random delay up to this (broadcasts)
    bool close = false;             // close the connection once the reply is sent
    bool cipMessage = false;        // a SendRRData that reached the device's Message Router
};

class RequestHandler {
public:
    // `address` (host order) and `port`: where the device is served, for ListIdentity.
    RequestHandler(const dtl::model::Device& device, uint32_t address, uint16_t port);

    // The next frame of a TCP stream: `consumed` is set to the bytes it took. Empty (and
    // `consumed` 0) while the frame is incomplete. A frame announcing more data than the
    // encapsulation allows takes every buffered byte and closes the connection.
    std::optional<Outcome> nextStreamFrame(std::span<const uint8_t> buffered, size_t& consumed,
                                           Session& session);
    // One UDP datagram, sent to the device's own address or to a broadcast address. Datagrams
    // too short for a header are dropped.
    Outcome datagram(std::span<const uint8_t> bytes, bool broadcast);

    const dtl::model::Device& device() const { return device_; }
    uint32_t address() const { return address_; }

private:
    enum class Transport { Tcp, Udp };
    Outcome frame(std::span<const uint8_t> bytes, Transport transport, bool broadcast,
                  Session& session);
    Outcome registerSession(const dtl::enip::Frame& request, Session& session);
    Outcome sendRRData(const dtl::enip::Frame& request, const Session& session);
    // The device's reply and its delay; empty when it sends none.
    std::optional<dtl::model::Reply> answerCip(std::span<const uint8_t> cip,
                                               uint32_t& delayMs) const;
    std::vector<uint8_t> listIdentity() const;

    const dtl::model::Device& device_;
    uint32_t address_;
    uint16_t port_;
    uint32_t lastSession_ = 0;
};

}  // namespace devsim
