// Clients that misbehave: garbage, a header begun and never finished, a frame too long, bytes
// that trickle in slower than the frame time-out, a client that never reads, a flood of
// connections past the session limit. Each is cut off, and another client is still served at
// once. devsim runs with small limits so that no test waits long.
#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "RunningDevsim.h"

namespace devsimtest {
namespace {

namespace command = enip::command;

const std::string kDevice = "127.10.0.10";
const std::string kOther = "127.10.0.11";
constexpr milliseconds kFrameTimeout{200};
constexpr milliseconds kIdleTimeout{400};
constexpr int kMaxSessions = 4;

class HostileClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(devsim.start(
            {"--frame-timeout-ms", std::to_string(kFrameTimeout.count()), "--idle-timeout-ms",
             std::to_string(kIdleTimeout.count()), "--max-sessions", std::to_string(kMaxSessions)},
            error))
            << error;
        port = devsim.port();
    }
    void TearDown() override {
        // A misbehaving client never takes the simulator down.
        EXPECT_TRUE(devsim.running());
        EXPECT_EQ(devsim.stop(), 0) << devsim.errors();
    }

    DevsimProcess devsim;
    uint16_t port = 0;
};

TEST_F(HostileClientTest, GarbageIsAnsweredOrCutOffWithoutHarm) {
    std::mt19937 random(7);
    for (int round = 0; round < 5; ++round) {
        TcpClient tcp;
        ASSERT_TRUE(tcp.connect(kDevice, port));
        Bytes garbage(3000);
        for (auto& b : garbage) {
            b = static_cast<uint8_t>(random());
        }
        tcp.send(garbage);
        // Whatever it makes of it, the connection ends within the frame time-out at most.
        EXPECT_TRUE(tcp.closedByPeer(kFrameTimeout + kPrompt));
    }
    expectServedPromptly(kDevice, port);
}

TEST_F(HostileClientTest, PartialHeaderIsClosedAfterTheFrameTimeOut) {
    TcpClient tcp;
    ASSERT_TRUE(tcp.connect(kDevice, port));
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(tcp.send(Bytes{0x65, 0x00, 0x04}));
    expectServedPromptly(kDevice, port);
    EXPECT_TRUE(tcp.closedByPeer(kFrameTimeout + kPrompt));
    EXPECT_GE(since(start), kFrameTimeout - milliseconds(10));
}

TEST_F(HostileClientTest, IdleConnectionIsClosedAfterTheIdleTimeOut) {
    TcpClient tcp;
    ASSERT_TRUE(tcp.connect(kDevice, port));
    auto start = std::chrono::steady_clock::now();
    ASSERT_NE(tcp.registerSession(), 0u);
    EXPECT_TRUE(tcp.closedByPeer(kIdleTimeout + kPrompt));
    EXPECT_GE(since(start), kIdleTimeout - milliseconds(10));
}

TEST_F(HostileClientTest, LongestLengthIsRefusedAndClosed) {
    TcpClient tcp;
    ASSERT_TRUE(tcp.connect(kDevice, port));
    Bytes h = frame(header(command::kSendRRData));
    h[2] = h[3] = 0xFF;
    auto reply = tcp.exchange(h);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->header.status, enip::encapStatus::kInvalidLength);
    EXPECT_TRUE(tcp.closedByPeer(kPrompt));
    expectServedPromptly(kDevice, port);
}

TEST_F(HostileClientTest, TrickleSlowerThanTheFrameTimeOutIsClosed) {
    TcpClient tcp;
    ASSERT_TRUE(tcp.connect(kDevice, port));
    Bytes request = frame(header(command::kListIdentity));
    auto start = std::chrono::steady_clock::now();
    bool closed = false;
    for (size_t i = 0; i < request.size() && !closed; ++i) {
        tcp.send(std::span(request).subspan(i, 1));
        closed = tcp.closedByPeer(milliseconds(50));
    }
    EXPECT_TRUE(closed);
    EXPECT_LT(since(start), kFrameTimeout + kPrompt);
    expectServedPromptly(kDevice, port);
}

TEST_F(HostileClientTest, ClientThatNeverReadsIsClosed) {
    TcpClient tcp;
    ASSERT_TRUE(tcp.connect(kDevice, port));
    timeval wait{0, 100000};
    setsockopt(tcp.fd(), SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    int small = 4096;
    setsockopt(tcp.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    Bytes burst;
    for (int i = 0; i < 1000; ++i) {
        auto one = frame(header(command::kListIdentity));
        burst.insert(burst.end(), one.begin(), one.end());
    }
    // Each 24-byte request makes a reply of about 100 bytes: well past 1 MiB unread in the end.
    bool cut = false;
    auto start = std::chrono::steady_clock::now();
    while (!cut && since(start) < milliseconds(5000)) {
        cut = ::send(tcp.fd(), burst.data(), burst.size(), MSG_NOSIGNAL) < 0 && errno != EAGAIN &&
              errno != EWOULDBLOCK;
        if (!cut) {
            pollfd p{tcp.fd(), POLLRDHUP, 0};
            cut = poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
        }
        expectServedPromptly(kOther, port);
    }
    EXPECT_TRUE(cut);
}

TEST_F(HostileClientTest, ConnectionsPastTheSessionLimitAreClosedAtOnce) {
    std::vector<std::unique_ptr<TcpClient>> clients;
    for (int i = 0; i < kMaxSessions; ++i) {
        clients.push_back(std::make_unique<TcpClient>());
        ASSERT_TRUE(clients.back()->connect(kDevice, port));
        ASSERT_NE(clients.back()->registerSession(), 0u);
    }
    for (int i = 0; i < 20; ++i) {
        TcpClient extra;
        ASSERT_TRUE(extra.connect(kDevice, port));  // accepted by the kernel
        EXPECT_TRUE(extra.closedByPeer(kPrompt));
    }
    for (auto& client : clients) {
        auto reply = client->exchange(frame(header(command::kListServices)));
        ASSERT_TRUE(reply.has_value());
    }
    expectServedPromptly(kOther, port);
    clients.pop_back();
    // The freed place is taken again (bounded polling: the close reaches devsim a little later).
    bool served = false;
    auto start = std::chrono::steady_clock::now();
    while (!served && since(start) < milliseconds(2000)) {
        TcpClient again;
        served = again.connect(kDevice, port) && again.registerSession() != 0;
    }
    EXPECT_TRUE(served);
}

}  // namespace
}  // namespace devsimtest
