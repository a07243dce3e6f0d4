/*
 * Wraps an already encoded Message Router request, with a time-out and a route, in a request to
 * the Connection Manager, and takes such data apart again. Encoding builds on encodeRequest and
 * parsing on parseRequest, so the embedded request keeps their limits. The time-out travels as two
 * bytes, a tick exponent and a tick count, which ticksFor picks and ticksToMs turns back into
 * milliseconds.
 */
#include "wire/UnconnectedSend.h"

#include <limits>

#include "model/Bytes.h"
#include "wire/ByteReader.h"
#include "wire/MessageRouter.h"

namespace dtl::enip {

using model::putU16;
using model::putU8;

namespace {

constexpr uint8_t kTickMask = 0x0F;
constexpr uint8_t kMaxTickExponent = 15;
constexpr uint32_t kMaxTicks = 255;
// The longest route whose size in words fits the size byte.
constexpr size_t kMaxRouteBytes = 510;
// Class 0x06 (Connection Manager), instance 1, as 8-bit logical segments.
constexpr uint8_t kConnectionManagerPath[] = {0x20, model::classId::kConnectionManager, 0x24, 0x01};

}  // namespace

// Tries each exponent with as many ticks as fit, at most 255, and keeps the longest result. For
// 5000 ms, exponent 9 gives 9 ticks or 4608 ms, and exponent 7 gives 39 ticks or 4992 ms;
// exponents 6 and 5 only equal that, so 7 stays. A time-out of 0 yields 1 ms, and 8355840 ms is
// the ceiling.
Ticks ticksFor(uint32_t timeoutMs) {
    Ticks best{0, 1};
    uint32_t bestMs = 1;
    // From the coarsest tick down, so that of equal time-outs the largest tick wins.
    for (int exponent = kMaxTickExponent; exponent >= 0; --exponent) {
        uint32_t ticks = std::min(kMaxTicks, timeoutMs >> exponent);
        uint32_t ms = ticks << exponent;
        if (ticks > 0 && ms > bestMs) {
            best = {static_cast<uint8_t>(exponent), static_cast<uint8_t>(ticks)};
            bestMs = ms;
        }
    }
    return best;
}

uint32_t ticksToMs(Ticks ticks) {
    // The upper four bits of the byte do not take part: 0x17 with 39 ticks is still 39 << 7 = 4992
    // ms.
    return uint32_t{ticks.timeoutTicks} << (ticks.priorityTick & kTickMask);
}

std::vector<uint8_t> encodeUnconnectedSend(const model::Request& embedded,
                                           std::span<const uint8_t> route, Ticks ticks) {
    auto request = encodeRequest(embedded);
    if (request.empty() || request.size() > std::numeric_limits<uint16_t>::max() ||
        route.size() % 2 != 0 || route.size() > kMaxRouteBytes) {
        return {};
    }
    std::vector<uint8_t> out;
    putU8(out, model::service::kUnconnectedSend);
    putU8(out, sizeof kConnectionManagerPath / 2);
    out.insert(out.end(), std::begin(kConnectionManagerPath), std::end(kConnectionManagerPath));
    putU8(out, ticks.priorityTick);
    putU8(out, ticks.timeoutTicks);
    putU16(out, static_cast<uint16_t>(request.size()));
    out.insert(out.end(), request.begin(), request.end());
    // The pad byte is not counted in the size written above; the parser works it out from an odd
    // size.
    if (request.size() % 2 != 0) {
        putU8(out, 0);
    }
    putU8(out, static_cast<uint8_t>(route.size() / 2));
    putU8(out, 0);
    out.insert(out.end(), route.begin(), route.end());
    return out;
}

std::optional<UnconnectedSend> parseUnconnectedSendData(std::span<const uint8_t> data) {
    ByteReader in(data);
    UnconnectedSend result;
    result.ticks.priorityTick = in.u8();
    result.ticks.timeoutTicks = in.u8();
    uint16_t embeddedSize = in.u16();
    auto embedded = in.bytes(embeddedSize);
    in.skip(embeddedSize % 2);  // pad
    uint8_t routeWords = in.u8();
    in.skip(1);  // reserved
    result.route = in.bytes(size_t{routeWords} * 2);
    if (!in.done()) {
        return std::nullopt;
    }
    // The span ends at the embedded size, so the pad byte cannot slip into the request's data,
    // which takes all that is left.
    auto request = parseRequest(embedded);
    if (!request) {
        return std::nullopt;
    }
    result.embedded = *request;
    return result;
}

model::Reply routingFailure(uint8_t generalStatus, std::vector<uint16_t> extended,
                            uint8_t remainingRouteWords) {
    return model::Reply{
        static_cast<uint8_t>(model::service::kUnconnectedSend | model::service::kReplyFlag),
        generalStatus,
        std::move(extended),
        {remainingRouteWords, 0}};
}

}  // namespace dtl::enip
