// The Message Router request that carries a request to the device at the end of a route from
// the dialled device: the request itself when nothing follows, else an Unconnected Send whose
// own time-out leaves the last quarter of ours for the answer to travel back. And which reply
// services can answer such a request.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "model/Cip.h"

namespace dtl::enip {

// Empty when the request or the route cannot be encoded.
std::vector<uint8_t> encodeRouted(const model::Request& request,
                                  std::span<const uint8_t> routeAfterDevice, uint32_t timeoutMs);

// The services a reply to one Message Router request may carry: the request's own with the
// reply flag; for an Unconnected Send, the embedded request's when the route was followed
// (the target's own reply), or the Unconnected Send's own only with an error status (a
// routing failure on the way, or a device that does not route).
struct ReplyServices {
    uint8_t own = 0;  // 0 for a request that does not read: no reply answers it
    std::optional<uint8_t> embedded;

    bool answeredBy(const model::Reply& reply) const;
};
ReplyServices replyServicesOf(std::span<const uint8_t> cip);

}  // namespace dtl::enip
