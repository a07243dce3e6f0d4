// Unconnected Send (service 0x52 to the Connection Manager, class 6 instance 1): the request
// that carries an embedded request along a route of port segments, and its failure reply.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "model/Cip.h"

namespace dtl::enip {

// The priority/tick byte (bits 0-3: a tick is 2^N ms) and the number of ticks.
struct Ticks {
    uint8_t priorityTick = 0;
    uint8_t timeoutTicks = 0;
};
// The time-out closest to `timeoutMs` that is not longer (at least one 1 ms tick).
Ticks ticksFor(uint32_t timeoutMs);
uint32_t ticksToMs(Ticks ticks);

struct UnconnectedSend {
    Ticks ticks;
    model::Request embedded;
    std::span<const uint8_t> route;  // port segments, an even number of bytes
};

// The whole Message Router request: 52 02 20 06 24 01, then the Unconnected Send data. Empty
// when the embedded request cannot be encoded or is over 65535 bytes, or the route is odd or
// over 510 bytes.
std::vector<uint8_t> encodeUnconnectedSend(const model::Request& embedded,
                                           std::span<const uint8_t> route, Ticks ticks);
// The Unconnected Send data (after the request path): ticks, embedded size, the embedded
// request (padded to even), route size in words, reserved, the route, and nothing more. The
// spans point into `data`.
std::optional<UnconnectedSend> parseUnconnectedSendData(std::span<const uint8_t> data);

// A routing failure: D2 00, the general status, the extended status words, then the remaining
// route size in words and a reserved byte as reply data.
model::Reply routingFailure(uint8_t generalStatus, std::vector<uint16_t> extended,
                            uint8_t remainingRouteWords);

}  // namespace dtl::enip
