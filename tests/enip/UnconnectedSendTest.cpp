// Unconnected Send: the time-out ticks, the request's exact bytes with its pads, the refusal
// of sizes that do not add up, and the routing failure reply.
#include "wire/UnconnectedSend.h"

#include <gtest/gtest.h>

#include <limits>

#include "WireBytes.h"
#include "model/Epath.h"
#include "wire/MessageRouter.h"

using namespace dtl::enip;
using namespace enip_test;
using dtl::model::Request;

namespace {

// Time-outs travel as a tick exponent and a count, worth count << exponent milliseconds, and the
// first tests hold ticksFor and ticksToMs to that. The later ones put routed requests through
// encodeUnconnectedSend and parseUnconnectedSendData. That parser's input begins after the outer
// service and path, so parseRequest or a skip of six bytes takes those off first. Refusals show as
// an empty byte string from the encoder and an empty optional from the parser.
TEST(UnconnectedSend, TicksForEdges) {
    const struct {
        uint32_t ms;
        uint8_t tick;
        uint8_t ticks;
    } cases[] = {
        {0, 0, 1},
        {1, 0, 1},
        {2, 1, 1},
        {3, 0, 3},
        {255, 0, 255},
        {256, 8, 1},
        {5120, 10, 5},
        {65535, 8, 255},
        {255u << 15, 15, 255},
        {(255u << 15) + 1, 15, 255},
        {std::numeric_limits<uint32_t>::max(), 15, 255},
    };
    // Where several pairs give the same time, the largest exponent wins: 256 is 1 << 8 and 5120 is
    // 5 << 10. What has no exact form is rounded down, as 65535 to 255 << 8 = 65280, while 0 still
    // gets one tick.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ms);
        Ticks ticks = ticksFor(c.ms);
        EXPECT_EQ(ticks.priorityTick, c.tick);
        EXPECT_EQ(ticks.timeoutTicks, c.ticks);
    }
}

// Every representable time-out up to a bound, searched by brute force.
TEST(UnconnectedSend, TicksForIsTheClosestTimeOutNotLonger) {
    // Starts at 1 because no pair with a nonzero count fits into 0 ms; the step of 37 samples the
    // range instead of trying each value.
    for (uint32_t ms = 1; ms <= 70000; ms += 37) {
        uint32_t best = 0;
        for (uint32_t exponent = 0; exponent <= 15; ++exponent) {
            for (uint32_t ticks = 1; ticks <= 255; ++ticks) {
                uint32_t candidate = ticks << exponent;
                if (candidate <= ms && candidate > best) {
                    best = candidate;
                }
            }
        }
        // Compares milliseconds, not pairs, since 2 << 0 and 1 << 1 are the same time-out.
        ASSERT_EQ(ticksToMs(ticksFor(ms)), best) << ms;
    }
}

TEST(UnconnectedSend, TicksToMs) {
    EXPECT_EQ(ticksToMs({0x0A, 5}), 5120u);
    EXPECT_EQ(ticksToMs({0x1A, 5}), 5120u);  // the priority bit is not part of the tick
    EXPECT_EQ(ticksToMs({0x0F, 255}), 255u << 15);
    EXPECT_EQ(ticksToMs({0x00, 0}), 0u);
}

TEST(UnconnectedSend, RequestThroughSlotAndExtendedAddress) {
    Bytes path = dtl::model::logicalPath(dtl::model::classId::kIdentity, 1);
    Bytes route;
    dtl::model::appendPortSegment(route, 1, uint8_t{4});
    dtl::model::appendPortSegment(route, 2, "10.10.0.9");
    Bytes bytes = encodeUnconnectedSend({dtl::model::service::kGetAttributesAll, path, {}}, route,
                                        ticksFor(5120));
    // After the outer path come the ticks 0A 05, the embedded size 6 in bytes, the embedded
    // request, and 07 00, the route size in words and a filler byte. The nine address characters
    // are odd in number, so a 00 ends the route.
    EXPECT_EQ(bytes, hex("52 02 20 06 24 01  0A 05  06 00  01 02 20 01 24 01  07 00"
                         "01 04  12 09 31 30 2E 31 30 2E 30 2E 39 00"));

    auto request = parseRequest(bytes);
    ASSERT_TRUE(request);
    auto send = parseUnconnectedSendData(request->data);
    ASSERT_TRUE(send);
    EXPECT_EQ(send->ticks.priorityTick, 0x0A);
    EXPECT_EQ(send->ticks.timeoutTicks, 5);
    EXPECT_EQ(send->embedded.service, 0x01);
    EXPECT_EQ(Bytes(send->embedded.path.begin(), send->embedded.path.end()), path);
    EXPECT_TRUE(send->embedded.data.empty());
    EXPECT_EQ(Bytes(send->route.begin(), send->route.end()), route);
}

TEST(UnconnectedSend, OddEmbeddedRequestsArePadded) {
    const Bytes path = hex("20 01 24 01 30 07");
    const Bytes route = hex("01 03");
    const struct {
        Bytes data;
        Bytes expected;  // after the ticks
    } cases[] = {
        {{}, hex("08 00  10 03 20 01 24 01 30 07  01 00 01 03")},
        {hex("AA"), hex("09 00  10 03 20 01 24 01 30 07 AA 00  01 00 01 03")},
        {hex("AA BB"), hex("0A 00  10 03 20 01 24 01 30 07 AA BB  01 00 01 03")},
        {hex("AA BB CC"), hex("0B 00  10 03 20 01 24 01 30 07 AA BB CC 00  01 00 01 03")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data.size());
        Bytes bytes = encodeUnconnectedSend({0x10, path, c.data}, route, {0x07, 0xE9});
        // The embedded size leaves the pad out: AA gives 2 + 6 + 1 = 9 although ten bytes precede
        // the route size.
        EXPECT_EQ(bytes, hex("52 02 20 06 24 01  07 E9") + c.expected);
        auto send = parseUnconnectedSendData(std::span(bytes).subspan(6));
        ASSERT_TRUE(send);
        EXPECT_EQ(Bytes(send->embedded.data.begin(), send->embedded.data.end()), c.data);
        EXPECT_EQ(Bytes(send->route.begin(), send->route.end()), route);
    }
}

TEST(UnconnectedSend, DataThatDoesNotAddUpIsRefused) {
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"empty", {}},
        {"cut ticks", hex("0A")},
        {"embedded size past the end", hex("0A 05  08 00  01 02 20 01 24 01  01 00 01 04")},
        {"embedded too short for a request", hex("0A 05  01 00  01 00  01 00 01 04")},
        {"embedded path past its size", hex("0A 05  04 00  01 02 20 01  01 00 01 04")},
        {"odd embedded without its pad", hex("0A 05  03 00  01 00 05  01 00 01 04")},
        {"route size past the end", hex("0A 05  02 00  01 00  02 00 01 04")},
        {"route cut", hex("0A 05  02 00  01 00  01 00 01")},
        {"no route size", hex("0A 05  02 00  01 00")},
        {"bytes after the route", hex("0A 05  02 00  01 00  01 00 01 04 00")},
    };
    // In the row without its pad, the 01 meant as the route size falls where the pad belongs, and
    // the sizes after it no longer agree.
    for (const auto& c : cases) {
        EXPECT_FALSE(parseUnconnectedSendData(c.bytes)) << c.name;
    }
    // A route of zero words is accepted, and two bytes are enough for an embedded request: a
    // service and a path size of 0.
    auto empty = parseUnconnectedSendData(hex("0A 05  02 00  01 00  00 00"));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->route.empty());
}

TEST(UnconnectedSend, WhatTheWireCannotCarryIsNotEncoded) {
    const Bytes path = hex("20 01 24 01");
    const Bytes oddPath = hex("20 01 24");
    // One more than the 16-bit embedded size can count, even before the request's own header.
    const Bytes hugeData(0x10000, 0);
    const Bytes oddRoute = hex("01");
    // 512 bytes are 256 words, one too many for the one-byte route size; the 510 bytes at the end,
    // 255 words, just fit.
    const Bytes longRoute(512, 1);
    const Bytes route = hex("01 04");
    EXPECT_TRUE(encodeUnconnectedSend({0x01, oddPath, {}}, route, {}).empty());
    EXPECT_TRUE(encodeUnconnectedSend({0x01, path, hugeData}, route, {}).empty());
    EXPECT_TRUE(encodeUnconnectedSend({0x01, path, {}}, oddRoute, {}).empty());
    EXPECT_TRUE(encodeUnconnectedSend({0x01, path, {}}, longRoute, {}).empty());
    EXPECT_FALSE(encodeUnconnectedSend({0x01, path, {}}, Bytes(510, 1), {}).empty());
}

TEST(UnconnectedSend, RoutingFailureReply) {
    auto reply = routingFailure(0x01, {dtl::model::extended::kPortNotAvailable}, 2);
    EXPECT_EQ(reply.service, 0xD2);
    EXPECT_EQ(reply.generalStatus, 0x01);
    EXPECT_EQ(reply.additionalStatus, std::vector<uint16_t>{0x0311});
    EXPECT_EQ(reply.data, hex("02 00"));
    EXPECT_EQ(encodeReply(reply), hex("D2 00 01 01 11 03 02 00"));
    // Two additional status words this time, and the closing 00 00 is sent even though the last
    // argument is 0.
    EXPECT_EQ(encodeReply(routingFailure(0x01, {0x0204, 0x0001}, 0)),
              hex("D2 00 01 02 04 02 01 00 00 00"));
}

}  // namespace
