// The simulator as a process, over real sockets: each encapsulation command and its statuses,
// identities over UDP and TCP, discovery by broadcast, CIP requests routed into backplanes and
// across bridges with their failures, timing, the printed configuration, and a clean stop.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "RunningDevsim.h"
#include "wire/ListReplies.h"

namespace devsimtest {
namespace {

namespace command = enip::command;
namespace status = enip::encapStatus;

const std::string kBridge = "127.10.0.5";

// GoogleTest builds a new fixture for each test, so each one has a devsim process of its own and
// no sessions are left from another. A fatal failure in SetUp skips the test body, which would
// otherwise use port 0.
class PlantServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(devsim.start({}, error)) << error;
        port = devsim.port();
    }

    DevsimProcess devsim;
    uint16_t port = 0;
};

TEST_F(PlantServerTest, ReadyFileAndOutputNameEveryDevice) {
    auto config = nlohmann::json::parse(devsim.configJson());
    EXPECT_EQ(config.at("drivers").at(0).at("hosts").size(), 9u);
    std::string output = devsim.output();
    EXPECT_NE(
        output.find("127.10.0.5:" + std::to_string(port) + "  Line 1 Ethernet Bridge  (10.10.0.5)"),
        std::string::npos)
        << output;
    EXPECT_NE(output.find("devsim: serving 9 devices"), std::string::npos) << output;
}

TEST_F(PlantServerTest, ListIdentityOverUdpAndTcpGivesTheTopDevicesIdentity) {
    auto net = plant();
    // Expected values come from the same built-in plant that devsim serves, not from copies here.
    // `net` has to stay alive, as this is a reference into it.
    const auto& expected = topDevice(*net, "10.10.0.20").identities.front();
    UdpClient udp;
    ASSERT_TRUE(udp.sendTo("127.10.0.20", port, frame(header(command::kListIdentity))));
    auto datagram = udp.receive();
    ASSERT_TRUE(datagram.has_value());
    EXPECT_EQ(datagram->from, "127.10.0.20");
    auto overUdp = enip::parseFrame(datagram->bytes);
    ASSERT_TRUE(overUdp.has_value());

    TcpClient tcp;
    ASSERT_TRUE(tcp.connect("127.10.0.20", port));
    auto overTcp = tcp.exchange(frame(header(command::kListIdentity)));
    ASSERT_TRUE(overTcp.has_value());

    // Both transports have to give the same identity, so the two replies go through the same
    // checks; the spans only view data owned by the frames above.
    for (auto data :
         {std::span<const uint8_t>(overUdp->data), std::span<const uint8_t>(overTcp->data)}) {
        auto item = enip::parseListIdentityReply(data);
        ASSERT_TRUE(item.has_value());
        EXPECT_EQ(item->address, 0x7F0A0014u);
        EXPECT_EQ(item->port, port);
        EXPECT_EQ(item->vendorId, expected.vendorId);
        EXPECT_EQ(item->productCode, expected.productCode);
        EXPECT_EQ(item->serialNumber, expected.serialNumber);
        EXPECT_EQ(item->productName, expected.productName);
    }
}

TEST_F(PlantServerTest, BroadcastListIdentityIsAnsweredByEveryDeviceWithinTheMaximumDelay) {
    UdpClient udp;
    // Short, so that a wait with no datagram soon returns to the loop, which then looks at its own
    // time limit again.
    udp.setTimeout(milliseconds(100));
    auto h = header(command::kListIdentity);
    // The longest delay allowed travels in the sender context, so it has to be set before the
    // frame is built; every reply must bring the same context back.
    enip::setMaxReplyDelay(h.context, 500);
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(udp.sendTo("127.255.255.255", port, frame(h)));
    std::set<std::string> from;
    // Ends at the ninth different sender or after 1500 ms. The set counts a device once even if it
    // answers twice, so repeated replies cannot make up for a missing device.
    while (since(start) < milliseconds(1500) && from.size() < 9) {
        if (auto datagram = udp.receive()) {
            auto reply = enip::parseFrame(datagram->bytes);
            ASSERT_TRUE(reply.has_value());
            EXPECT_EQ(reply->header.context, h.context);
            from.insert(datagram->from);
        }
    }
    EXPECT_EQ(from.size(), 9u);
    EXPECT_TRUE(from.count("127.10.0.40"));
    // Holds only if the loop ended early: devices may spread their replies over 500 ms, and
    // kPrompt is the allowance on top.
    EXPECT_LT(since(start), milliseconds(500) + kPrompt);
}

TEST_F(PlantServerTest, EncapsulationStatusesOverTheWire) {
    TcpClient tcp;
    ASSERT_TRUE(tcp.connect(kBridge, port));
    // Sent before any session is registered, so handle 0 has to be refused, and the reply carries
    // no data.
    auto early = tcp.sendRRData(0, getAttributesAll());
    ASSERT_TRUE(early.has_value());
    EXPECT_EQ(early->header.status, status::kInvalidSessionHandle);
    EXPECT_TRUE(early->data.empty());

    // Asks for protocol version 2. The refusal grants no session but leaves the connection open,
    // as the proper registration below uses the same one.
    auto v2 =
        tcp.exchange(frame(header(command::kRegisterSession), enip::encodeRegisterSession({2, 0})));
    ASSERT_TRUE(v2.has_value());
    EXPECT_EQ(v2->header.status, status::kUnsupportedRevision);
    EXPECT_EQ(v2->header.session, 0u);

    uint32_t session = tcp.registerSession();
    ASSERT_NE(session, 0u);
    // Any value other than the granted handle will do; a session exists by now, so this tests the
    // handle and not a missing registration.
    auto wrong = tcp.sendRRData(session + 7, getAttributesAll());
    ASSERT_TRUE(wrong.has_value());
    EXPECT_EQ(wrong->header.status, status::kInvalidSessionHandle);
    // Carries the valid session, so the unknown command is the only thing left to refuse.
    auto unknown = tcp.exchange(frame(header(0x00AB, session)));
    ASSERT_TRUE(unknown.has_value());
    EXPECT_EQ(unknown->header.status, status::kInvalidCommand);
    // NOP has no reply: the next reply is the ListServices one.
    auto services = tcp.exchange([&] {
        // Both frames go out in one send, so the server also has to split them. Were the NOP
        // answered, its reply would be read first and the command check below would fail.
        auto both = frame(header(command::kNop));
        auto list = frame(header(command::kListServices));
        both.insert(both.end(), list.begin(), list.end());
        return both;
    }());
    ASSERT_TRUE(services.has_value());
    EXPECT_EQ(services->header.command, command::kListServices);

    UdpClient udp;
    // The same command that registers a session over TCP is not accepted over UDP.
    ASSERT_TRUE(udp.sendTo(
        kBridge, port, frame(header(command::kRegisterSession), enip::encodeRegisterSession())));
    auto overUdp = udp.receive();
    ASSERT_TRUE(overUdp.has_value());
    EXPECT_EQ(enip::parseHeader(overUdp->bytes)->status, status::kInvalidCommand);

    Bytes oversized = frame(header(command::kSendRRData, session));
    // Bytes 2 and 3 are the header's length field, so the frame announces 65535 bytes that never
    // follow. The server has to refuse from the header alone instead of waiting for them. This
    // step comes last because the connection is closed afterwards.
    oversized[2] = oversized[3] = 0xFF;
    auto refused = tcp.exchange(oversized);
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->header.status, status::kInvalidLength);
    EXPECT_TRUE(tcp.closedByPeer(kPrompt));
}

TEST_F(PlantServerTest, UnRegisterSessionClosesTheConnection) {
    TcpClient tcp;
    ASSERT_TRUE(tcp.connect(kBridge, port));
    uint32_t session = tcp.registerSession();
    // Sent without waiting for a frame in return: the close of the connection is the only answer
    // looked for.
    ASSERT_TRUE(tcp.send(frame(header(command::kUnRegisterSession, session))));
    EXPECT_TRUE(tcp.closedByPeer(kPrompt));
}

TEST_F(PlantServerTest, RequestsReachTheDeviceItsModulesAndBridgedDevices) {
    struct Case {
        const char* name;
        Bytes cip;
        uint8_t service;
        uint8_t generalStatus;
        std::vector<uint16_t> additional;
        std::string productName;
    };
    auto net = plant();
    // Walks the description along the route used in the "bridged drive" case: port 1 to slot 4,
    // then port 2 to 192.168.1.20.
    const auto& bridged = *net->root->findAddress("10.10.0.5")
                               ->device->findPort(1)
                               ->link->findSlot(4)
                               ->device->findPort(2)
                               ->link->findAddress("192.168.1.20")
                               ->device;
    // A reply's service is the request's with 0x80 added. 0x81 answers Get_Attributes_All (0x01),
    // so the target itself replied; 0xD2 answers Unconnected Send (0x52), so a router on the way
    // reported the failure. The additional status then tells an empty slot (0x0312) from a missing
    // port (0x0311).
    const Case cases[] = {
        {"Get_Attributes_All", getAttributesAll(), 0x81, 0, {}, "TV EB-200 Ethernet Bridge"},
        {"module in slot 2", routedIdentity(route({{1, "2"}})), 0x81, 0, {}, ""},
        {"bridged drive",
         routedIdentity(route({{1, "4"}, {2, "192.168.1.20"}})),
         0x81,
         0,
         {},
         bridged.identities.front().productName},
        {"empty slot", routedIdentity(route({{1, "5"}})), 0xD2, 0x01, {0x0312}, ""},
        {"no such port", routedIdentity(route({{9, "1"}})), 0xD2, 0x01, {0x0311}, ""},
    };
    TcpClient tcp;
    ASSERT_TRUE(tcp.connect(kBridge, port));
    uint32_t session = tcp.registerSession();
    ASSERT_NE(session, 0u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto received = tcp.sendRRData(session, c.cip);
        ASSERT_TRUE(received.has_value());
        // A routing failure is a matter of CIP only: the encapsulation still reports success, also
        // in the cases that expect general status 1.
        EXPECT_EQ(received->header.status, status::kSuccess);
        EXPECT_EQ(received->header.session, session);
        auto reply = cipReply(*received);
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(reply->service, c.service);
        EXPECT_EQ(reply->generalStatus, c.generalStatus);
        EXPECT_EQ(reply->additionalStatus, c.additional);
        // The product name stands as plain characters among the binary attributes, so a search
        // over the raw bytes finds it without decoding. An empty name in a case matches any reply.
        std::string text(reply->data.begin(), reply->data.end());
        EXPECT_NE(text.find(c.productName), std::string::npos);
    }
}

TEST_F(PlantServerTest, SigtermStopsCleanlyWithClientsConnected) {
    TcpClient idle, registered;
    ASSERT_TRUE(idle.connect(kBridge, port));
    ASSERT_TRUE(registered.connect("127.10.0.10", port));
    ASSERT_NE(registered.registerSession(), 0u);
    // The first two bytes are the SendRRData command, low byte first; the rest of the header never
    // comes, so devsim is stopped while it waits in the middle of a frame.
    ASSERT_TRUE(registered.send(Bytes{0x6F, 0x00}));  // a frame begun
    auto start = std::chrono::steady_clock::now();
    // Status 0 means devsim ended by its own exit; the time limit below shows that open
    // connections do not hold it up.
    EXPECT_EQ(devsim.stop(), 0) << devsim.errors();
    EXPECT_LT(since(start), milliseconds(2000));
    EXPECT_TRUE(idle.closedByPeer(kPrompt));
}

// Same arrangement as PlantServerTest, but devsim is given the faults network file instead of
// serving its built-in plant.
class FaultsNetworkTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(devsim.start({kFaultsNetwork}, error)) << error;
        port = devsim.port();
    }

    DevsimProcess devsim;
    uint16_t port = 0;
};

TEST_F(FaultsNetworkTest, SilentDeviceBehindABridgeIsReportedAfterTheSendTimeOut) {
    TcpClient tcp;
    ASSERT_TRUE(tcp.connect("127.30.0.20", port));
    uint32_t session = tcp.registerSession();
    auto start = std::chrono::steady_clock::now();
    // Goes out through port 3 of the bridge to a device that never answers, with a time-out of 200
    // ms in the Unconnected Send. The bridge has to answer in its place.
    auto received = tcp.sendRRData(session, routedIdentity(route({{3, "192.168.5.2"}}), 200));
    auto elapsed = since(start);
    ASSERT_TRUE(received.has_value());
    auto reply = cipReply(*received);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->service, 0xD2);
    EXPECT_EQ(reply->generalStatus, 0x01);
    EXPECT_EQ(reply->additionalStatus, (std::vector<uint16_t>{0x0204}));
    // 10 ms below the time-out, to allow for rounding of timers; an earlier reply would mean that
    // the bridge did not wait for the device.
    EXPECT_GE(elapsed, milliseconds(190));
}

TEST_F(FaultsNetworkTest, DelayedReplyDoesNotHoldUpOtherRequests) {
    TcpClient slow;
    ASSERT_TRUE(slow.connect("127.30.0.9", port));
    uint32_t session = slow.registerSession();
    auto start = std::chrono::steady_clock::now();
    // Only sent, not exchanged, since the reply is to stay outstanding while the requests below
    // are served.
    ASSERT_TRUE(slow.send(
        frame(header(command::kSendRRData, session), enip::encodeRRData(getAttributesAll()))));
    // Meanwhile the same connection answers a List command and another device a request.
    auto listed = slow.exchange(frame(header(command::kListServices)));
    ASSERT_TRUE(listed.has_value());
    EXPECT_EQ(listed->header.command, command::kListServices);
    expectServedPromptly("127.30.0.1", port);
    // The other two answers have to arrive before the delayed one is due, which shows that the
    // delay does not block the server or even its own connection.
    EXPECT_LT(since(start), milliseconds(150));
    // Read last because the ListServices reply overtook it: replies on one connection need not
    // come in the order of the requests.
    auto delayed = slow.receive();
    ASSERT_TRUE(delayed.has_value());
    EXPECT_EQ(delayed->header.command, command::kSendRRData);
    EXPECT_GE(since(start), milliseconds(145));
}

TEST_F(FaultsNetworkTest, SilentDeviceSendsNoReply) {
    TcpClient tcp;
    // The 300 ms limit is what ends the wait for the reply that never comes.
    ASSERT_TRUE(tcp.connect("127.30.0.11", port, milliseconds(300)));
    uint32_t session = tcp.registerSession();
    // Registration still works, so the silence concerns the CIP request and not the connection.
    ASSERT_NE(session, 0u);
    EXPECT_FALSE(tcp.sendRRData(session, getAttributesAll()).has_value());
}

TEST_F(FaultsNetworkTest, DeviceWithALoopbackOfItsOwnIsServedThere) {
    expectServedPromptly("127.31.0.30", port);
    TcpClient tcp;
    // A loopback given in the description replaces the mapped address instead of adding a second
    // one, so nothing may listen here.
    EXPECT_FALSE(tcp.connect("127.30.0.30", port));
}

// A file that cannot be opened gives an empty string, which then shows up as a failed comparison
// in the calling test.
std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The status stays -1 when the run did not end by a normal exit, a value no exit status can have.
struct Finished {
    int status = -1;
    std::string output;
    std::string errors;
};

// Runs devsim to its end, killed after 10 s at the latest.
Finished runToEnd(const std::vector<std::string>& args) {
    TempDir dir;
    std::string command = "timeout -s KILL 10 " + std::string(DEVSIM_PATH);
    for (const auto& arg : args) {
        // Single quotes make the shell pass spaces and other special characters through unchanged,
        // so an argument must not contain a single quote itself.
        command += " '" + arg + "'";
    }
    command += " > " + dir.path + "/out 2> " + dir.path + "/err";
    int status = std::system(command.c_str());
    // std::system returns a wait status, not the exit code, so it has to be taken apart first. The
    // output files are read before `dir` goes out of scope.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readText(dir.path + "/out"),
            readText(dir.path + "/err")};
}

TEST(DevsimCommandLineTest, PrintConfigAndItsErrors) {
    TempDir dir;
    std::string collision = dir.path + "/collision.json";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before devsim is started on it.
    std::ofstream(collision) << R"({"devices": [
        {"address": "10.1.0.5", "identity": [{"vendorId": 1, "deviceType": 1, "productCode": 1,
         "revision": [1, 1], "serialNumber": 1, "productName": "One"}]},
        {"address": "20.1.0.5", "identity": [{"vendorId": 1, "deviceType": 1, "productCode": 1,
         "revision": [1, 1], "serialNumber": 2, "productName": "Two"}]}]})";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string output;  // part of standard output
        std::string errors;  // part of standard error
    };
    // Status 2 stands for a wrong command line, 1 for a network that cannot be read or served. The
    // collision arises as in the address map: both addresses become 127.1.0.5.
    const Case cases[] = {
        {"plant", {"--print-config"}, 0, R"("port": 44818)", ""},
        {"another port", {"--print-config", "--port", "2222"}, 0, R"("port": 2222)", ""},
        {"port 0", {"--print-config", "--port", "0"}, 2, "", "not 0"},
        {"collision",
         {"--print-config", collision},
         1,
         "",
         "devices 10.1.0.5 (One) and 20.1.0.5 (Two) would both be served on 127.1.0.5"},
        {"missing file", {"/nonexistent/net.json"}, 1, "", "/nonexistent/net.json"},
        {"unknown option", {"--frobnicate"}, 2, "", "frobnicate"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = runToEnd(c.args);
        EXPECT_EQ(run.status, c.status) << run.errors;
        // As above, an empty part is found in any text, so a case checks only the stream for which
        // it names something.
        EXPECT_NE(run.output.find(c.output), std::string::npos) << run.output;
        EXPECT_NE(run.errors.find(c.errors), std::string::npos) << run.errors;
    }
}

TEST(DevsimCommandLineTest, PrintedConfigIsTheReadyFileWithTheChosenPort) {
    DevsimProcess devsim;
    std::string error;
    ASSERT_TRUE(devsim.start({}, error)) << error;
    // The running devsim still holds this port, so printing has to work without opening it. Both
    // texts are parsed, so only their content has to agree.
    auto printed = nlohmann::json::parse(
        runToEnd({"--print-config", "--port", std::to_string(devsim.port())}).output);
    EXPECT_EQ(printed, nlohmann::json::parse(devsim.configJson()));
}

}  // namespace
}  // namespace devsimtest
