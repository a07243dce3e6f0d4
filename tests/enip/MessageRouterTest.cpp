// Message Router requests and replies: round trips, and refusal of sizes past the end.
#include "wire/MessageRouter.h"

#include <gtest/gtest.h>

#include "WireBytes.h"

using namespace dtl::enip;
using namespace enip_test;
using dtl::model::Reply;
using dtl::model::Request;

namespace {

// Wire dumps and structures are checked against each other through parseRequest, encodeRequest,
// parseReply and encodeReply. The parsers hand back an empty optional for bytes whose declared
// sizes are not met, and the encoders hand back an empty byte string for a structure they cannot
// express. Tables hold the accepted forms, and the refusal tests take parsing and encoding
// separately.
TEST(MessageRouter, RequestsRoundTrip) {
    // The path size is one byte counting 16-bit words, so FF stands for 255 words or 510 bytes,
    // the longest path there can be.
    const Bytes longPath(kMaxRequestPathBytes, 0x20);
    const struct {
        Bytes bytes;
        uint8_t service;
        Bytes path;
        Bytes data;
    } cases[] = {
        {hex("01 02 20 01 24 01"), 0x01, hex("20 01 24 01"), {}},
        {hex("0E 03 20 01 24 01 30 07"), 0x0E, hex("20 01 24 01 30 07"), {}},
        {hex("10 03 20 F5 24 01 30 06 05 41 42 43 44 45"), 0x10, hex("20 F5 24 01 30 06"),
         hex("05 41 42 43 44 45")},
        {hex("4C 00 01 02"), 0x4C, {}, hex("01 02")},
        {hex("01 FF") + longPath, 0x01, longPath, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.service);
        auto request = parseRequest(c.bytes);
        ASSERT_TRUE(request);
        EXPECT_EQ(request->service, c.service);
        EXPECT_EQ(Bytes(request->path.begin(), request->path.end()), c.path);
        EXPECT_EQ(Bytes(request->data.begin(), request->data.end()), c.data);
        EXPECT_EQ(encodeRequest(*request), c.bytes);
    }
}

TEST(MessageRouter, RequestsThatDoNotFitAreRefused) {
    EXPECT_FALSE(parseRequest({}));
    EXPECT_FALSE(parseRequest(hex("01")));
    EXPECT_FALSE(parseRequest(hex("01 02 20 01 24")));
    EXPECT_FALSE(parseRequest(hex("01 FF 20 01")));
    // Three bytes are no whole number of words, so the size byte could not describe this path.
    const Bytes odd = hex("20 01 24");
    const Bytes tooLong(kMaxRequestPathBytes + 2, 0x20);
    EXPECT_TRUE(encodeRequest(Request{0x01, odd, {}}).empty());
    EXPECT_TRUE(encodeRequest(Request{0x01, tooLong, {}}).empty());
}

TEST(MessageRouter, RepliesRoundTrip) {
    // In D2 00 01 01 11 03 02 00 the status is 01, the count is one word, 11 03 is 0x0311 low byte
    // first, and the remaining 02 00 is data.
    const struct {
        Bytes bytes;
        Reply reply;
    } cases[] = {
        {hex("81 00 00 00 01 00 0C 00"), {0x81, 0x00, {}, hex("01 00 0C 00")}},
        {hex("8E 00 14 00"), {0x8E, 0x14, {}, {}}},
        {hex("D2 00 01 01 11 03 02 00"), {0xD2, 0x01, {0x0311}, hex("02 00")}},
        {hex("D2 00 01 02 04 02 05 02"), {0xD2, 0x01, {0x0204, 0x0205}, {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply.service);
        auto reply = parseReply(c.bytes);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->service, c.reply.service);
        EXPECT_EQ(reply->generalStatus, c.reply.generalStatus);
        EXPECT_EQ(reply->additionalStatus, c.reply.additionalStatus);
        EXPECT_EQ(reply->data, c.reply.data);
        // Encodes the table's own reply, not the parsed one, so the encoder is checked without
        // leaning on the parser.
        EXPECT_EQ(encodeReply(c.reply), c.bytes);
    }
}

// The 7F could not sit in the round-trip table: Reply has no field for that byte, and encodeReply
// writes it as 00.
TEST(MessageRouter, ReplyReservedByteIsIgnored) {
    auto reply = parseReply(hex("81 7F 00 00 01"));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->data, hex("01"));
}

TEST(MessageRouter, RepliesThatDoNotFitAreRefused) {
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"empty", {}},
        {"cut header", hex("81 00 00")},
        {"no reply flag", hex("01 00 00 00")},
        {"additional status past the end", hex("81 00 01 02 11 03 02")},
        {"additional status missing", hex("81 00 01 01")},
    };
    // The header 81 00 01 02 announces two status words, which need four bytes, but only three are
    // left.
    for (const auto& c : cases) {
        EXPECT_FALSE(parseReply(c.bytes)) << c.name;
    }
    Reply tooMany{0x81, 0x01, std::vector<uint16_t>(kMaxAdditionalStatusWords + 1), {}};
    EXPECT_TRUE(encodeReply(tooMany).empty());
}

}  // namespace
