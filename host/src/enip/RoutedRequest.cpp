#include "enip/RoutedRequest.h"

#include "enip/MessageRouter.h"
#include "enip/UnconnectedSend.h"

namespace dtl::enip {

std::vector<uint8_t> encodeRouted(const model::Request& request,
                                  std::span<const uint8_t> routeAfterDevice, uint32_t timeoutMs) {
    if (routeAfterDevice.empty()) {
        return encodeRequest(request);
    }
    auto routeMs = static_cast<uint32_t>(uint64_t{timeoutMs} * 3 / 4);
    return encodeUnconnectedSend(request, routeAfterDevice, ticksFor(routeMs));
}

}  // namespace dtl::enip
