// Feeds arbitrary bytes to every EtherNet/IP wire parser, as a whole and, where a parse
// succeeds, layer by layer (frame data, SendRRData, the CIP message, the Unconnected Send
// data). What parses must encode again to the same bytes, or, where the wire has bytes that
// the parsed value does not keep (reserved bytes, pads, other items), to the same value.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "wire/Cpf.h"
#include "wire/Encapsulation.h"
#include "wire/ListReplies.h"
#include "wire/MessageRouter.h"
#include "wire/UnconnectedSend.h"

using namespace dtl::enip;

namespace {

using Bytes = std::span<const uint8_t>;

// Unlike assert, this still works in a build with NDEBUG.
void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// Sizes are compared first, since std::equal reads as many elements of b as a has.
bool same(Bytes a, Bytes b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

bool sameRequest(const dtl::model::Request& a, const dtl::model::Request& b) {
    return a.service == b.service && same(a.path, b.path) && same(a.data, b.data);
}

bool sameIdentity(const IdentityItem& a, const IdentityItem& b) {
    return a.protocolVersion == b.protocolVersion && a.address == b.address && a.port == b.port &&
           a.vendorId == b.vendorId && a.deviceType == b.deviceType &&
           a.productCode == b.productCode && a.revisionMajor == b.revisionMajor &&
           a.revisionMinor == b.revisionMinor && a.status == b.status &&
           a.serialNumber == b.serialNumber && a.productName == b.productName && a.state == b.state;
}

// Takes the request data alone, without the Message Router header.
void unconnectedSend(Bytes data) {
    auto send = parseUnconnectedSendData(data);
    if (!send) {
        return;
    }
    auto bytes = encodeUnconnectedSend(send->embedded, send->route, send->ticks);
    // The encoder puts six bytes in front: service, path size and a path of two words. 20 bytes of
    // data must thus give 26.
    check(bytes.size() == 6 + data.size());
    auto request = parseRequest(bytes);
    check(request && request->service == dtl::model::service::kUnconnectedSend);
    // parseRequest has taken those six bytes off again, so this parse sees the same form as the
    // first. Values are compared, not bytes, because reserved and pad bytes may differ.
    auto again = parseUnconnectedSendData(request->data);
    check(again && sameRequest(again->embedded, send->embedded) && same(again->route, send->route));
    check(again->ticks.priorityTick == send->ticks.priorityTick &&
          again->ticks.timeoutTicks == send->ticks.timeoutTicks);
}

void cipMessage(Bytes cip) {
    if (auto request = parseRequest(cip)) {
        check(same(encodeRequest(*request), cip));
        // Goes one level down only: the embedded request is compared but not parsed further.
        if (request->service == dtl::model::service::kUnconnectedSend) {
            unconnectedSend(request->data);
        }
    }
    if (auto reply = parseReply(cip)) {
        auto bytes = encodeReply(*reply);
        // The lengths must agree before byte 1 is copied across; after that every other byte has
        // to match.
        check(bytes.size() == cip.size());
        bytes[1] = cip[1];  // reserved, not kept
        check(same(bytes, cip));
    }
}

// The frame's command is not consulted: each parser is tried on the same bytes, and several may
// accept them.
void frameData(Bytes data) {
    if (auto items = parseCpf(data)) {
        std::vector<uint8_t> bytes;
        check(appendCpf(bytes, *items));
        check(same(bytes, data));
    }
    if (auto rr = parseRRData(data)) {
        auto bytes = encodeRRData(rr->cip, rr->timeoutSeconds);
        // The first four bytes are the interface handle, which is not passed to the encoder. They
        // are left out here, and the next check compares them only when the handle was 0.
        check(bytes.size() == data.size() && same(Bytes(bytes).subspan(4), data.subspan(4)));
        check(rr->interfaceHandle != 0 || same(bytes, data));
        cipMessage(rr->cip);
    }
    if (auto identity = parseListIdentityReply(data)) {
        // Compared by value, as the encoding need not repeat every byte of the original.
        auto again = parseListIdentityReply(encodeListIdentityReply(*identity));
        check(again && sameIdentity(*again, *identity));
    }
    if (auto session = parseRegisterSession(data)) {
        check(same(encodeRegisterSession(*session), data));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Bytes input(data, size);

    size_t frameBytes = 0;
    FrameState state = nextFrame(input, frameBytes);
    if (state == FrameState::Complete) {
        // Must come before the call to first, which is undefined for a count beyond the input.
        check(frameBytes >= kHeaderSize && frameBytes <= input.size());
        check(parseFrame(input.first(frameBytes)).has_value());
    }
    if (auto frame = parseFrame(input)) {
        // The stream splitter and the parser must agree: if the whole input parses as a frame,
        // nextFrame must have found that same frame, ending at the last byte.
        check(state == FrameState::Complete && frameBytes == size);
        check(same(encodeFrame(frame->header, frame->data), input));
        frameData(frame->data);
    }

    // The inner parsers also get the raw input, so they are reached without a valid frame around
    // it.
    frameData(input);
    cipMessage(input);
    unconnectedSend(input);

    if (size >= 8) {
        SenderContext context;
        std::copy(input.begin(), input.begin() + 8, context.begin());
        check(maxReplyDelayMs(context) >= 500);
        // Low byte first: E8 03 00 00 gives 1000. The top byte is widened to unsigned before the
        // shift, as it could otherwise run into the sign bit of an int.
        uint32_t ms = static_cast<uint32_t>(input[0] | input[1] << 8 | input[2] << 16 |
                                            static_cast<uint32_t>(input[3]) << 24);
        Ticks ticks = ticksFor(ms);
        check(ticks.timeoutTicks >= 1 && ticks.priorityTick <= 15);
        // The ticks may round a time down but not up. For 0 ms the limit is 1, because at least
        // one tick is required above.
        check(ticksToMs(ticks) <= std::max(ms, 1u));
    }
    return 0;
}
