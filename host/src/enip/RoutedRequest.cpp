/*
 * Wraps a request for its way through the dialled device, and works out from the encoded bytes
 * which reply services can answer it. The second half reads the request back instead of being told
 * how it was made, so it serves direct and routed requests alike.
 */
#include "enip/RoutedRequest.h"

#include "model/Epath.h"
#include "wire/MessageRouter.h"
#include "wire/UnconnectedSend.h"

namespace dtl::enip {

std::vector<uint8_t> encodeRouted(const model::Request& request,
                                  std::span<const uint8_t> routeAfterDevice, uint32_t timeoutMs) {
    if (routeAfterDevice.empty()) {
        return encodeRequest(request);
    }
    // Multiplied in 64 bits, as three times a large time-out would overflow 32. 250 ms becomes
    // 187.
    auto routeMs = static_cast<uint32_t>(uint64_t{timeoutMs} * 3 / 4);
    return encodeUnconnectedSend(request, routeAfterDevice, ticksFor(routeMs));
}

bool ReplyServices::answeredBy(const model::Reply& reply) const {
    if (!embedded) {
        return own != 0 && reply.service == own;
    }
    return reply.service == *embedded ||
           (reply.service == own && reply.generalStatus != model::status::kSuccess);
}

ReplyServices replyServicesOf(std::span<const uint8_t> cip) {
    ReplyServices services;
    auto request = parseRequest(cip);
    if (!request) {
        return services;
    }
    services.own = static_cast<uint8_t>(request->service | model::service::kReplyFlag);
    auto path = model::parseLogicalPath(request->path);
    // Service codes are reused between classes, so the code alone does not prove an Unconnected
    // Send.
    bool toConnectionManager = path && path->classId == model::classId::kConnectionManager &&
                               path->instance == 1 && !path->attribute;
    if (request->service == model::service::kUnconnectedSend && toConnectionManager) {
        if (auto send = parseUnconnectedSendData(request->data)) {
            services.embedded =
                static_cast<uint8_t>(send->embedded.service | model::service::kReplyFlag);
        }
    }
    return services;
}

}  // namespace dtl::enip
