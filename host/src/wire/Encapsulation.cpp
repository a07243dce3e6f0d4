/*
 * Converts between bytes and encapsulation frames. For a stream, nextFrame() tells how many
 * buffered bytes form the next frame and parseFrame() then takes exactly those; a datagram goes to
 * parseFrame() directly. Parsed data is a view into the input, which must outlive the frame.
 */
#include "wire/Encapsulation.h"

#include "model/Bytes.h"
#include "wire/ByteReader.h"

namespace dtl::enip {

using model::putU16;
using model::putU32;

std::optional<Header> parseHeader(std::span<const uint8_t> bytes) {
    ByteReader in(bytes);
    Header header;
    header.command = in.u16();
    header.length = in.u16();
    header.session = in.u32();
    header.status = in.u32();
    auto context = in.bytes(header.context.size());
    header.options = in.u32();
    if (!in.ok()) {
        return std::nullopt;
    }
    std::copy(context.begin(), context.end(), header.context.begin());
    return header;
}

FrameState nextFrame(std::span<const uint8_t> buffered, size_t& frameBytes) {
    frameBytes = 0;
    auto header = parseHeader(buffered);
    if (!header) {
        return FrameState::Incomplete;
    }
    // Tested before the size, so an over-long frame is reported as soon as its header is in,
    // without waiting for data.
    if (header->length > kMaxDataLength) {
        return FrameState::Oversized;
    }
    // A length of 100 needs 124 bytes; with 60 buffered the frame is Incomplete and frameBytes
    // stays 0.
    size_t size = kHeaderSize + header->length;
    if (buffered.size() < size) {
        return FrameState::Incomplete;
    }
    frameBytes = size;
    return FrameState::Complete;
}

std::optional<Frame> parseFrame(std::span<const uint8_t> bytes) {
    ByteReader in(bytes);
    // Fewer than 24 bytes give parseHeader() an empty span, which it refuses.
    auto header = parseHeader(in.bytes(kHeaderSize));
    if (!header || header->length > kMaxDataLength) {
        return std::nullopt;
    }
    Frame frame{*header, in.bytes(header->length)};
    if (!in.done()) {
        return std::nullopt;
    }
    return frame;
}

std::vector<uint8_t> encodeFrame(const Header& header, std::span<const uint8_t> data) {
    if (data.size() > kMaxDataLength) {
        return {};
    }
    std::vector<uint8_t> out;
    out.reserve(kHeaderSize + data.size());
    putU16(out, header.command);
    // Written from the data, ignoring header.length; the limit of 65511 keeps the cast lossless.
    putU16(out, static_cast<uint16_t>(data.size()));
    putU32(out, header.session);
    putU32(out, header.status);
    out.insert(out.end(), header.context.begin(), header.context.end());
    putU32(out, header.options);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

std::vector<uint8_t> encodeRegisterSession(const RegisterSessionData& data) {
    std::vector<uint8_t> out;
    putU16(out, data.version);
    putU16(out, data.options);
    return out;
}

std::optional<RegisterSessionData> parseRegisterSession(std::span<const uint8_t> data) {
    ByteReader in(data);
    RegisterSessionData result;
    result.version = in.u16();
    result.options = in.u16();
    if (!in.done()) {
        return std::nullopt;
    }
    return result;
}

}  // namespace dtl::enip
