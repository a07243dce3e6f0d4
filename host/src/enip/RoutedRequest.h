// The Message Router request that carries a request to the device at the end of a route from
// the dialled device: the request itself when nothing follows, else an Unconnected Send whose
// own time-out leaves the last quarter of ours for the answer to travel back.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "model/Cip.h"

namespace dtl::enip {

// Empty when the request or the route cannot be encoded.
std::vector<uint8_t> encodeRouted(const model::Request& request,
                                  std::span<const uint8_t> routeAfterDevice, uint32_t timeoutMs);

}  // namespace dtl::enip
