// Each wire fault of tests/devsim/networks/faults.json, observed from a plain socket client,
// with a device without faults still answering at once beside it.
#include <gtest/gtest.h>

#include <thread>

#include "RunningDevsim.h"

namespace devsimtest {
namespace {

namespace command = enip::command;
namespace status = enip::encapStatus;

// This is the fault-free device. Its complete reply is the yardstick for the cut replies, and it
// must keep answering while a neighbour misbehaves.
const std::string kPlain = "127.30.0.1";

class FaultsTest : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so no test runs against a simulator
    // that did not start. The port is read only after a successful start.
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(devsim.start({kFaultsNetwork}, error)) << error;
        port = devsim.port();
    }

    // A session on `address` and the bytes that come back for one Get_Attributes_All.
    struct Exchange {
        uint32_t session = 0;
        Bytes bytes;
        bool closed = false;
    };
    // The reply may be spoiled, so no length in it can tell where it ends. The bytes are collected
    // until the peer closes or nothing more arrives in time, and they are returned raw for the
    // tests to judge.
    Exchange askIdentity(TcpClient& tcp, const std::string& address) {
        Exchange result;
        EXPECT_TRUE(tcp.connect(address, port, milliseconds(300)));
        result.session = tcp.registerSession();
        EXPECT_NE(result.session, 0u);
        EXPECT_TRUE(tcp.send(frame(header(command::kSendRRData, result.session),
                                   enip::encodeRRData(getAttributesAll()))));
        uint8_t buffer[4096];
        for (;;) {
            ssize_t n = recv(tcp.fd(), buffer, sizeof buffer, 0);
            if (n <= 0) {
                // Only an orderly end of stream counts as closed. A negative result, such as a
                // wait that ran out, leaves the flag false.
                result.closed = n == 0;
                break;
            }
            result.bytes.insert(result.bytes.end(), buffer, buffer + n);
        }
        return result;
    }

    // The size is measured over a connection of its own. The plain device does not hang up after
    // replying, so each call also sits out the receive wait.
    size_t fullReplySize() {
        TcpClient tcp;
        return askIdentity(tcp, kPlain).bytes.size();
    }

    DevsimProcess devsim;
    uint16_t port = 0;
};

TEST_F(FaultsTest, GarbageReplyIsNotAFrame) {
    TcpClient tcp;
    auto exchange = askIdentity(tcp, "127.30.0.2");
    // Fatal, because the parsed header is dereferenced below without a check.
    ASSERT_GE(exchange.bytes.size(), enip::kHeaderSize);
    EXPECT_FALSE(exchange.closed);
    auto h = enip::parseHeader(exchange.bytes);
    // Random bytes may match one field by chance, so the test fails only if command, session and
    // length all fit a real reply.
    EXPECT_FALSE(h->command == command::kSendRRData && h->session == exchange.session &&
                 h->length + enip::kHeaderSize == exchange.bytes.size());
    expectServedPromptly(kPlain, port);
}

TEST_F(FaultsTest, TruncatedReplyStopsHalfWayAndKeepsTheConnection) {
    TcpClient tcp;
    auto exchange = askIdentity(tcp, "127.30.0.3");
    EXPECT_FALSE(exchange.closed);
    EXPECT_GT(exchange.bytes.size(), 0u);
    // The plain device's product name is as long as this one's: same reply size.
    EXPECT_LT(exchange.bytes.size(), fullReplySize());
    EXPECT_TRUE(tcp.send(frame(header(command::kListServices))));  // still open
    expectServedPromptly(kPlain, port);
}

TEST_F(FaultsTest, CloseMidReplySendsPartThenCloses) {
    TcpClient tcp;
    auto exchange = askIdentity(tcp, "127.30.0.4");
    EXPECT_TRUE(exchange.closed);
    EXPECT_GT(exchange.bytes.size(), 0u);
    EXPECT_LT(exchange.bytes.size(), fullReplySize());
}

// Registration hands out the true handle and only the message reply is off, by exactly one. Its
// status is still success, so a client notices only by comparing handles.
TEST_F(FaultsTest, WrongSessionHandleComesBackInMessageReplies) {
    TcpClient tcp;
    ASSERT_TRUE(tcp.connect("127.30.0.5", port));
    uint32_t session = tcp.registerSession();
    ASSERT_NE(session, 0u);
    auto reply = tcp.sendRRData(session, getAttributesAll());
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->header.session, session + 1);
    EXPECT_EQ(reply->header.status, status::kSuccess);
}

TEST_F(FaultsTest, RefuseSessionAnswersUnsupportedRevisionAndCloses) {
    TcpClient tcp;
    ASSERT_TRUE(tcp.connect("127.30.0.6", port));
    auto reply =
        tcp.exchange(frame(header(command::kRegisterSession), enip::encodeRegisterSession()));
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->header.status, status::kUnsupportedRevision);
    EXPECT_EQ(reply->header.session, 0u);
    EXPECT_TRUE(tcp.closedByPeer(kPrompt));
}

TEST_F(FaultsTest, RestartAfterRequestsDropsSessionsAndListenersForThePause) {
    const std::string address = "127.30.0.7";  // restarts after 2 requests, away for 300 ms
    TcpClient tcp;
    ASSERT_TRUE(tcp.connect(address, port));
    uint32_t session = tcp.registerSession();
    // Registering does not count towards the two requests: this is the first, and the next one is
    // still answered before the restart.
    ASSERT_TRUE(tcp.sendRRData(session, getAttributesAll()).has_value());
    auto second = tcp.sendRRData(session, getAttributesAll());
    ASSERT_TRUE(second.has_value());
    // Taken once the second reply is in, so the pause may have begun slightly earlier. The lower
    // bound below is therefore 250 ms, not 300.
    auto restarted = std::chrono::steady_clock::now();
    EXPECT_EQ(second->header.status, status::kSuccess);
    EXPECT_TRUE(tcp.closedByPeer(kPrompt));

    TcpClient refused;
    EXPECT_FALSE(refused.connect(address, port));
    UdpClient udp;
    // Sending a datagram succeeds without a listener, so only silence proves it gone. The wait is
    // short to stay inside the 300 ms pause.
    udp.setTimeout(milliseconds(100));
    ASSERT_TRUE(udp.sendTo(address, port, frame(header(command::kListIdentity))));
    EXPECT_FALSE(udp.receive().has_value());
    expectServedPromptly(kPlain, port);

    // Back after the pause: bounded polling, no fixed sleep.
    bool back = false;
    while (!back && since(restarted) < milliseconds(3000)) {
        TcpClient again;
        back = again.connect(address, port);
        if (!back) {
            std::this_thread::sleep_for(milliseconds(20));
        }
    }
    EXPECT_TRUE(back);
    EXPECT_GE(since(restarted), milliseconds(250));
    expectServedPromptly(address, port);
}

TEST_F(FaultsTest, SlowBytesSendsOneByteAtATime) {
    TcpClient tcp;
    ASSERT_TRUE(tcp.connect("127.30.0.8", port));  // 5 ms a byte
    // Started before the request is sent, so the measured time covers every pause: 27 * 5 = 135 ms
    // at least. No upper bound is set, as a busy machine may take longer.
    auto start = std::chrono::steady_clock::now();
    auto reply =
        tcp.exchange(frame(header(command::kRegisterSession), enip::encodeRegisterSession()));
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->header.status, status::kSuccess);
    EXPECT_GE(since(start), milliseconds(27 * 5));  // 28 bytes, 27 pauses
    expectServedPromptly(kPlain, port);
}

}  // namespace
}  // namespace devsimtest
