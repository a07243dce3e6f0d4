// Encapsulation frames: the header's bytes, stream framing and the refusal of frames whose
// length does not match their bytes.
#include "wire/Encapsulation.h"

#include <gtest/gtest.h>

#include "WireBytes.h"

using namespace dtl::enip;
using namespace enip_test;

namespace {

// Eight different bytes, so a context that is shifted or reordered does not compare equal.
const SenderContext kContext{1, 2, 3, 4, 5, 6, 7, 8};

// A header announcing `length` data bytes, whatever follows it.
Bytes headerClaiming(uint16_t length) {
    // encodeFrame writes the true data length, so a false one has to be patched in afterwards. The
    // field is bytes 2 and 3, low byte first: 300 becomes 2C 01. The result is the header alone,
    // and callers append whatever data they want.
    Bytes bytes = encodeFrame(Header{command::kSendRRData, 0, 7, 0, kContext, 0}, {});
    bytes[2] = static_cast<uint8_t>(length);
    bytes[3] = static_cast<uint8_t>(length >> 8);
    return bytes;
}

TEST(Encapsulation, RegisterSessionFrameBytes) {
    Header header{command::kRegisterSession, 0, 0, 0, kContext, 0};
    // The length 04 00 counts the data after the 24-byte header: protocol version 1 and options 0,
    // two bytes each.
    EXPECT_EQ(encodeFrame(header, encodeRegisterSession()),
              hex("65 00 04 00  00 00 00 00  00 00 00 00  01 02 03 04 05 06 07 08  00 00 00 00"
                  "01 00 00 00"));
}

TEST(Encapsulation, FramesRoundTrip) {
    // Exactly at the limit, which is still allowed; the tests below go one byte past it.
    const Bytes big(kMaxDataLength, 0xA5);
    const struct {
        Header header;
        Bytes data;
    } cases[] = {
        {{command::kNop, 0, 0, 0, {}, 0}, {}},
        {{command::kRegisterSession, 0, 0x11223344, 0, kContext, 0}, encodeRegisterSession()},
        {{command::kSendRRData, 0, 0xFFFFFFFF, encapStatus::kInvalidLength, kContext, 9},
         hex("01 02 03")},
        {{command::kListIdentity, 0, 0, 0, kContext, 0}, big},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header.command);
        Bytes bytes = encodeFrame(c.header, c.data);
        ASSERT_EQ(bytes.size(), kHeaderSize + c.data.size());
        auto frame = parseFrame(bytes);
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->header.command, c.header.command);
        // The cases leave the header length at 0, so this checks that encodeFrame took it from the
        // data.
        EXPECT_EQ(frame->header.length, c.data.size());
        EXPECT_EQ(frame->header.session, c.header.session);
        EXPECT_EQ(frame->header.status, c.header.status);
        EXPECT_EQ(frame->header.context, c.header.context);
        EXPECT_EQ(frame->header.options, c.header.options);
        EXPECT_EQ(Bytes(frame->data.begin(), frame->data.end()), c.data);
        size_t frameBytes = 0;
        // nextFrame and parseFrame must agree on where a frame ends, because a reader cuts with
        // the first and decodes with the second.
        EXPECT_EQ(nextFrame(bytes, frameBytes), FrameState::Complete);
        EXPECT_EQ(frameBytes, bytes.size());
    }
}

TEST(Encapsulation, EncodeRefusesDataLongerThanAFrameCarries) {
    // Too much data gives an empty result instead of a frame with a shortened or wrapped length.
    EXPECT_TRUE(encodeFrame(Header{}, Bytes(kMaxDataLength + 1)).empty());
}

// parseFrame wants exactly one frame, so a surplus byte is refused as firmly as a missing one. In
// the last two cases the length does match the data, and they fail purely because it is over
// kMaxDataLength.
TEST(Encapsulation, ParseFrameRefusesBytesThatDoNotMatchTheLength) {
    const Bytes three = hex("01 02 03");
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"empty", {}},
        {"truncated header", Bytes(kHeaderSize - 1)},
        {"length longer than the data", headerClaiming(4) + three},
        {"length shorter than the data", headerClaiming(2) + three},
        {"bytes after the frame", headerClaiming(3) + three + hex("00")},
        {"length 65535", headerClaiming(0xFFFF) + Bytes(0xFFFF)},
        {"length one past the limit",
         headerClaiming(kMaxDataLength + 1) + Bytes(kMaxDataLength + 1)},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(parseFrame(c.bytes)) << c.name;
    }
}

TEST(Encapsulation, NextFrameWaitsForHeaderAndDataAndRefusesOversizedAtOnce) {
    // An oversized length is reported from the header alone, so a reader need not buffer data that
    // it would refuse anyway. A header exactly at the limit still waits for its data. With a
    // second frame begun behind the first, the size given is that of the first: kHeaderSize + 1.
    const struct {
        const char* name;
        Bytes buffered;
        FrameState state;
        size_t frameBytes;
    } cases[] = {
        {"nothing", {}, FrameState::Incomplete, 0},
        {"part of a header", Bytes(kHeaderSize - 1), FrameState::Incomplete, 0},
        {"header without its data", headerClaiming(3) + hex("01 02"), FrameState::Incomplete, 0},
        {"header at the limit", headerClaiming(kMaxDataLength), FrameState::Incomplete, 0},
        {"header over the limit", headerClaiming(kMaxDataLength + 1), FrameState::Oversized, 0},
        {"header of 65535", headerClaiming(0xFFFF), FrameState::Oversized, 0},
        {"a frame", headerClaiming(3) + hex("01 02 03"), FrameState::Complete, kHeaderSize + 3},
        {"a frame and part of the next", headerClaiming(1) + hex("01") + headerClaiming(5),
         FrameState::Complete, kHeaderSize + 1},
    };
    for (const auto& c : cases) {
        // A start value that no case expects, which shows that nextFrame sets the size to 0 even
        // when it finds no complete frame.
        size_t frameBytes = 99;
        EXPECT_EQ(nextFrame(c.buffered, frameBytes), c.state) << c.name;
        EXPECT_EQ(frameBytes, c.frameBytes) << c.name;
    }
}

TEST(Encapsulation, StreamOfFramesIsCutFrameByFrame) {
    Bytes stream;
    // Each frame carries its own length as its session, so the loop below can tell which frame it
    // got. The lengths include a frame without data and 300, which needs both bytes of the length
    // field.
    for (uint16_t length : std::initializer_list<uint16_t>{0, 4, 1, 300}) {
        stream = stream + encodeFrame(Header{command::kSendRRData, 0, length, 0, kContext, 0},
                                      Bytes(length, static_cast<uint8_t>(length)));
    }
    std::span<const uint8_t> rest(stream);
    for (uint32_t session : {0u, 4u, 1u, 300u}) {
        size_t frameBytes = 0;
        ASSERT_EQ(nextFrame(rest, frameBytes), FrameState::Complete);
        // Only the first frame is handed over, because parseFrame refuses trailing bytes. Moving
        // `rest` on by the same count puts the next header at the front, so one wrong size would
        // upset every later frame.
        auto frame = parseFrame(rest.first(frameBytes));
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->header.session, session);
        EXPECT_EQ(frame->data.size(), session);
        rest = rest.subspan(frameBytes);
    }
    EXPECT_TRUE(rest.empty());
}

TEST(Encapsulation, RegisterSessionDataIsExactlyFourBytes) {
    auto data = parseRegisterSession(hex("01 00 00 00"));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->version, 1);
    EXPECT_EQ(data->options, 0);
    // Version 2 is parsed without complaint, so judging the version is left to the caller. The
    // option value 0x0100 sets just the high byte and would expose swapped bytes.
    auto other = parseRegisterSession(encodeRegisterSession({2, 0x0100}));
    ASSERT_TRUE(other);
    EXPECT_EQ(other->version, 2);
    EXPECT_EQ(other->options, 0x0100);
    EXPECT_FALSE(parseRegisterSession(hex("01 00 00")));
    EXPECT_FALSE(parseRegisterSession(hex("01 00 00 00 00")));
}

}  // namespace
