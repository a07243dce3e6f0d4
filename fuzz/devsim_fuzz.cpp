// Arbitrary bytes from a client of a simulated device of the built-in plant.
//
// Input: a first byte, then the client's bytes. Bit 0 of the first byte: 0 feeds the rest as a
// TCP stream, 1 as UDP datagrams, each a u16 length (little-endian) and that many bytes. The
// other bits pick the device. Session handles start at 1, so frames of one input can use the
// session a RegisterSession before them made. Every reply must be one well-formed frame.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

#include "BuiltinPlant.h"
#include "RequestHandler.h"
#include "model/Description.h"
#include "wire/ByteReader.h"

namespace {

const dtl::model::Network& plant() {
    static const auto network = dtl::model::loadNetwork(devsim::builtinPlant(), "plant").network;
    if (!network) {
        std::abort();
    }
    return *network;
}

void checkReply(const devsim::Outcome& outcome) {
    if (outcome.reply.empty()) {
        return;
    }
    auto frame = dtl::enip::parseFrame(outcome.reply);
    if (!frame || frame->header.length + dtl::enip::kHeaderSize != outcome.reply.size()) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const auto& members = plant().root->members;
    const auto& device = *members[(data[0] >> 1) % members.size()].device;
    devsim::RequestHandler handler(device, 0x7F0A0005, 44818);
    std::span<const std::uint8_t> input(data + 1, size - 1);

    if ((data[0] & 1) == 0) {
        devsim::Session session;
        while (!input.empty()) {
            size_t consumed = 0;
            auto outcome = handler.nextStreamFrame(input, consumed, session);
            if (!outcome) {
                break;
            }
            if (consumed == 0 || consumed > input.size()) {
                std::abort();  // a frame that takes nothing would loop for ever
            }
            checkReply(*outcome);
            input = input.subspan(consumed);
            if (outcome->close) {
                break;
            }
        }
        return 0;
    }
    dtl::enip::ByteReader in(input);
    while (in.remaining() > 0) {
        auto datagram = in.bytes(in.u16());
        if (!in.ok()) {
            break;
        }
        checkReply(handler.datagram(datagram, (datagram.size() & 1) != 0));
    }
    return 0;
}
