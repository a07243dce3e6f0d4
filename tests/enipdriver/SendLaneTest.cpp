// The send lane over a socket pair of the test's own: what a caller's write puts on the wire,
// what it leaves for the I/O thread, and when it does not write at all.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <vector>

#include "enip/SendLane.h"
#include "wire/Cpf.h"

namespace dtl::enip {
namespace {

class SendLaneTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_.data()), 0); }
    void TearDown() override {
        close(fds_[0]);
        close(fds_[1]);
    }

    // The bytes waiting at the peer's end.
    std::vector<uint8_t> received() {
        std::vector<uint8_t> bytes(1 << 16);
        ssize_t n = recv(fds_[1], bytes.data(), bytes.size(), MSG_DONTWAIT);
        bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return bytes;
    }

    // A handler that notes its one call.
    ReplyHandler noting() {
        return [this](CipResult result) { statuses_.push_back(result.status); };
    }

    std::array<int, 2> fds_{};
    std::vector<uint32_t> statuses_;
    const std::vector<uint8_t> cip_{0x01, 0x02, 0x20, 0x01, 0x24, 0x01};
};

TEST_F(SendLaneTest, ClosedLaneWritesNothingAndLeavesTheHandler) {
    SendLane lane;
    ReplyHandler done = noting();
    auto data = encodeRRData(cip_);
    EXPECT_FALSE(lane.write(data, {}, 2000, done).written);
    lane.open(fds_[0], 7);
    lane.close();
    EXPECT_FALSE(lane.write(data, {}, 2000, done).written);
    ASSERT_TRUE(done);  // still the caller's, for the I/O thread's way
    EXPECT_TRUE(received().empty());
    EXPECT_FALSE(lane.hasArrivals());
}

TEST_F(SendLaneTest, OpenLaneWritesTheFrameAndKeepsTheRequestForTheIoThread) {
    SendLane lane;
    lane.open(fds_[0], 0x1234);
    auto data = encodeRRData(cip_);
    ReplyHandler first = noting();
    ReplyHandler second = noting();
    auto written = lane.write(data, {}, 2000, first);
    EXPECT_TRUE(written.written);
    EXPECT_TRUE(written.takeArrivals);
    EXPECT_FALSE(written.writeRest);
    // The I/O thread is woken once for the arrivals it has not taken yet.
    EXPECT_FALSE(lane.write(data, {}, 1000, second).takeArrivals);

    auto bytes = received();
    size_t frameBytes = 0;
    ASSERT_EQ(nextFrame(bytes, frameBytes), FrameState::Complete);
    auto frame = parseFrame(std::span<const uint8_t>(bytes).first(frameBytes));
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->header.command, command::kSendRRData);
    EXPECT_EQ(frame->header.session, 0x1234u);
    EXPECT_EQ(bytes.size(), 2 * frameBytes);

    EXPECT_FALSE(lane.closeIfUnused());  // requests wait to be taken in flight
    auto arrivals = lane.takeArrivals();
    ASSERT_EQ(arrivals.size(), 2u);
    EXPECT_EQ(arrivals[0].context, SendLane::contextValue(frame->header.context));
    EXPECT_NE(arrivals[0].context, arrivals[1].context);
    EXPECT_EQ(arrivals[1].timeoutMs, 1000u);
    arrivals[1].done({DTL_E_TIMEOUT, {}});
    EXPECT_EQ(statuses_, std::vector<uint32_t>{DTL_E_TIMEOUT});
    EXPECT_TRUE(lane.closeIfUnused());
}

TEST_F(SendLaneTest, WhatTheSocketDoesNotTakeIsLeftForTheIoThreadAndClosesTheLane) {
    int small = 4096;
    setsockopt(fds_[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    SendLane lane;
    lane.open(fds_[0], 1);
    auto data = encodeRRData(std::vector<uint8_t>(500, 0));
    // Fill the socket until a frame no longer fits whole.
    SendLane::Written written;
    size_t frames = 0;
    for (; frames < 1000; ++frames) {
        ReplyHandler done = noting();
        written = lane.write(data, {}, 2000, done);
        if (!written.written || written.writeRest) {
            break;
        }
    }
    ASSERT_TRUE(written.written);
    ASSERT_TRUE(written.writeRest);
    ReplyHandler later = noting();
    EXPECT_FALSE(lane.write(data, {}, 2000, later).written);  // closed until the rest is out

    auto rest = lane.close();
    ASSERT_FALSE(rest.empty());
    EXPECT_LE(rest.size(), data.size() + kHeaderSize);
    EXPECT_TRUE(lane.close().empty());  // handed over once
    EXPECT_EQ(lane.takeArrivals().size(), frames + 1);
}

}  // namespace
}  // namespace dtl::enip
