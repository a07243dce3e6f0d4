// Arbitrary CIP requests to the devices of the built-in plant, through the device model.
//
// Input: a byte that picks the device, the service, the request path's length in bytes, the
// path, then the request data. Besides not crashing: every answer is a reply; and a device behind
// another one answers the same, to the byte and with the same timing, whether the request travels
// its route or goes as an Unconnected Send to the Connection Manager of the device at the route's
// first hop (the nesting a bridge unpacks). The data may itself be an Unconnected Send, nested as
// deep as the fuzzer makes it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "BuiltinPlant.h"
#include "model/Description.h"
#include "model/Epath.h"
#include "wire/UnconnectedSend.h"

namespace {

using dtl::model::Answer;
using dtl::model::Request;

const dtl::model::Network& plant() {
    static const auto network = dtl::model::loadNetwork(devsim::builtinPlant(), "plant").network;
    if (!network) {
        std::abort();
    }
    return *network;
}

bool same(const Answer& a, const Answer& b) {
    return a.reply.service == b.reply.service && a.reply.generalStatus == b.reply.generalStatus &&
           a.reply.additionalStatus == b.reply.additionalStatus && a.reply.data == b.reply.data &&
           a.timing.delayMs == b.timing.delayMs && a.timing.noReply == b.timing.noReply &&
           a.timing.late == b.timing.late;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) {
        return 0;
    }
    const auto& network = plant();
    const auto& device = *network.devices[data[0] % network.devices.size()];
    const std::size_t pathBytes = std::min<std::size_t>(data[2], size - 3);
    const Request request{data[1], std::span(data + 3, pathBytes),
                          std::span(data + 3 + pathBytes, size - 3 - pathBytes)};

    const auto direct = network.deliver(device.route, request);
    if (!direct) {
        std::abort();  // every device of the plant is reachable by its own route
    }
    if ((direct->reply.service & dtl::model::service::kReplyFlag) == 0) {
        std::abort();  // every answer is a reply
    }

    // The first hop's port segment, then the hops beyond it.
    const auto first = dtl::model::parsePortSegment(device.route);
    if (!first || first->size >= device.route.size()) {
        return 0;  // a device of the root network: nothing to nest through
    }
    const std::span route(device.route);
    const auto hops = route.subspan(first->size);
    const auto send = dtl::enip::encodeUnconnectedSend(request, hops, dtl::enip::ticksFor(1000));
    if (send.empty()) {
        return 0;  // an embedded request too large to encode
    }
    // The encoded Message Router request: service, path size in words, path, data.
    const std::size_t pathEnd = 2 + 2 * static_cast<std::size_t>(send[1]);
    const Request unconnected{send[0], std::span(send).subspan(2, pathEnd - 2),
                              std::span(send).subspan(pathEnd)};
    const auto nested = network.deliver(route.first(first->size), unconnected);
    if (!nested || !same(*direct, *nested)) {
        std::abort();
    }
    return 0;
}
