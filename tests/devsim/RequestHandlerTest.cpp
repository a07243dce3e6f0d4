// The socket-free request handler: the encapsulation commands and statuses over TCP and UDP,
// CIP requests routed through the device model, the timing of replies, and the faults that
// change what a reply says.
#include "RequestHandler.h"

#include <gtest/gtest.h>

#include "DevsimNetworks.h"
#include "ReplyFaults.h"
#include "WireClient.h"
#include "wire/ListReplies.h"

namespace devsimtest {
namespace {

namespace command = enip::command;
namespace status = enip::encapStatus;

constexpr uint32_t kBridgeLoopback = 0x7F0A0005;  // 127.10.0.5
// No socket is opened here; the number only has to come back in the ListIdentity reply.
constexpr uint16_t kPort = 44818;

struct Parsed {
    enip::Header header;
    Bytes data;
};

// Uses EXPECT because ASSERT macros need a function returning void; a malformed reply is recorded
// as a failure and gives an empty result. The data is copied into its own buffer, so the result
// stays valid when the outcome is a temporary, as in parse(tcp(...)).
Parsed parse(const devsim::Outcome& outcome) {
    auto frame = enip::parseFrame(outcome.reply);
    EXPECT_TRUE(frame.has_value()) << "the reply is not a well-formed frame";
    if (!frame) {
        return {};
    }
    return {frame->header, Bytes(frame->data.begin(), frame->data.end())};
}

class RequestHandlerTest : public ::testing::Test {
protected:
    // Must stay declared before the handler: members are initialised in this order, and the
    // handler's device is looked up in this network.
    std::shared_ptr<const model::Network> network = plant();
    devsim::RequestHandler handler{topDevice(*network, "10.10.0.5"), kBridgeLoopback, kPort};
    // Stands for the state of one connection. The handler writes the handle into it on
    // registration, and the helpers below read it back for later requests.
    devsim::Session session;

    // For a buffer holding exactly one complete frame: it fails if the handler wants more bytes or
    // leaves some over. Tests with several frames, a partial one or a second connection call
    // nextStreamFrame themselves.
    devsim::Outcome tcp(const Bytes& bytes) {
        size_t consumed = 0;
        auto outcome = handler.nextStreamFrame(bytes, consumed, session);
        EXPECT_TRUE(outcome.has_value());
        EXPECT_EQ(consumed, bytes.size());
        return outcome.value_or(devsim::Outcome{});
    }

    // Returns the handle from the reply header, which is 0 after a refused revision. It works once
    // per session; a second registration is answered with kInvalidCommand.
    uint32_t registerSession() {
        return parse(tcp(frame(header(command::kRegisterSession), enip::encodeRegisterSession())))
            .header.session;
    }

    // Takes the handle the session holds at the moment of the call, so registerSession has to come
    // first.
    devsim::Outcome rrData(std::span<const uint8_t> cip) {
        return tcp(frame(header(command::kSendRRData, session.handle), enip::encodeRRData(cip)));
    }

    // Unwraps two layers with a status each. The encapsulation status must be success even when
    // the CIP request failed, because that failure is told only in the general status of the
    // returned reply.
    model::Reply cip(const devsim::Outcome& outcome) {
        auto parsed = parse(outcome);
        EXPECT_EQ(parsed.header.status, status::kSuccess);
        auto reply = cipReply(Received{parsed.header, parsed.data});
        EXPECT_TRUE(reply.has_value());
        return reply.value_or(model::Reply{});
    }
};

// One row of the table. The status is compared only when a reply is expected, so the 0 in the NOP
// and UnRegisterSession rows is a filler.
struct CommandCase {
    const char* name;
    Bytes request;
    bool registered;  // a session is registered first
    bool replies;
    uint32_t status;
    bool closes;
};

// Sets the options field of the encapsulation header, which is refused as kIncorrectData. The
// options in registerWith lie in the command data instead and are refused as kUnsupportedRevision.
Bytes withOptions(uint16_t code) {
    auto h = header(code);
    h.options = 1;
    return frame(h);
}

Bytes registerWith(uint16_t version, uint16_t options) {
    return frame(header(command::kRegisterSession),
                 enip::encodeRegisterSession({version, options}));
}

TEST_F(RequestHandlerTest, EachCommandOverTcpGetsItsReplyAndStatus) {
    const CommandCase cases[] = {
        {"NOP", frame(header(command::kNop), Bytes{1, 2, 3}), false, false, 0, false},
        {"ListServices", frame(header(command::kListServices)), false, true, 0, false},
        {"ListIdentity", frame(header(command::kListIdentity)), false, true, 0, false},
        {"ListInterfaces", frame(header(command::kListInterfaces)), false, true, 0, false},
        {"RegisterSession 1", registerWith(1, 0), false, true, 0, false},
        {"RegisterSession 2", registerWith(2, 0), false, true, status::kUnsupportedRevision, false},
        {"RegisterSession options", registerWith(1, 1), false, true, status::kUnsupportedRevision,
         false},
        {"RegisterSession short", frame(header(command::kRegisterSession), Bytes{1, 0}), false,
         true, status::kIncorrectData, false},
        {"RegisterSession again", registerWith(1, 0), true, true, status::kInvalidCommand, false},
        {"UnRegisterSession", frame(header(command::kUnRegisterSession)), true, false, 0, true},
        {"SendUnitData", frame(header(command::kSendUnitData)), true, true, status::kInvalidCommand,
         false},
        {"unknown command", frame(header(0x0099)), false, true, status::kInvalidCommand, false},
        {"options", withOptions(command::kListIdentity), false, true, status::kIncorrectData,
         false},
        {"SendRRData before RegisterSession",
         frame(header(command::kSendRRData, 1), enip::encodeRRData(getAttributesAll())), false,
         true, status::kInvalidSessionHandle, false},
        {"SendRRData wrong session",
         frame(header(command::kSendRRData, 0x5555), enip::encodeRRData(getAttributesAll())), true,
         true, status::kInvalidSessionHandle, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts as a new connection. Without this, the row after "RegisterSession 1"
        // would find a session already registered and get kInvalidCommand instead of
        // kUnsupportedRevision.
        session = {};
        if (c.registered) {
            ASSERT_NE(registerSession(), 0u);
        }
        auto outcome = tcp(c.request);
        EXPECT_EQ(outcome.close, c.closes);
        // Holds for the SendRRData rows too: a request with a bad session handle is turned down
        // before it counts as a CIP message.
        EXPECT_FALSE(outcome.cipMessage);
        // Fatal, because a missing reply could not be parsed below.
        ASSERT_EQ(!outcome.reply.empty(), c.replies);
        if (!c.replies) {
            continue;
        }
        auto reply = parse(outcome);
        auto request = *enip::parseHeader(c.request);
        EXPECT_EQ(reply.header.command, request.command);
        EXPECT_EQ(reply.header.status, c.status);
        EXPECT_EQ(reply.header.context, request.context);
        // An error reply consists of the header alone, except for RegisterSession, whose refusal
        // may carry data.
        if (c.status != status::kSuccess) {
            EXPECT_TRUE(reply.data.empty() || request.command == command::kRegisterSession);
        }
    }
}

// One handler serves both connections and must not give the same handle twice. The second call
// bypasses tcp(), which would use the fixture's own session.
TEST_F(RequestHandlerTest, RegisterSessionGivesEachConnectionItsOwnHandle) {
    uint32_t first = registerSession();
    devsim::Session other;
    size_t consumed = 0;
    auto second = handler.nextStreamFrame(
        frame(header(command::kRegisterSession), enip::encodeRegisterSession()), consumed, other);
    EXPECT_NE(first, 0u);
    EXPECT_EQ(session.handle, first);
    EXPECT_NE(other.handle, 0u);
    EXPECT_NE(other.handle, first);
    EXPECT_EQ(parse(*second).header.session, other.handle);
}

// Both sides must agree that nothing was registered: the reply names handle 0 and the connection's
// state still holds 0.
TEST_F(RequestHandlerTest, RefusedRevisionRegistersNoSession) {
    auto reply = parse(tcp(registerWith(2, 0)));
    EXPECT_EQ(reply.header.session, 0u);
    EXPECT_EQ(session.handle, 0u);
}

TEST_F(RequestHandlerTest, ListRepliesDescribeTheServedDevice) {
    auto identity =
        enip::parseListIdentityReply(parse(tcp(frame(header(command::kListIdentity)))).data);
    ASSERT_TRUE(identity.has_value());
    const auto& id = handler.device().identities.front();
    // The address is the one the handler was given to serve on, not the device's own address in
    // the network. The identity fields come from the device model.
    EXPECT_EQ(identity->address, kBridgeLoopback);
    EXPECT_EQ(identity->port, kPort);
    EXPECT_EQ(identity->vendorId, id.vendorId);
    EXPECT_EQ(identity->serialNumber, id.serialNumber);
    EXPECT_EQ(identity->productName, id.productName);

    EXPECT_EQ(parse(tcp(frame(header(command::kListServices)))).data,
              enip::encodeListServicesReply());
    EXPECT_EQ(parse(tcp(frame(header(command::kListInterfaces)))).data, (Bytes{0, 0}));
}

// The handler must decide from the header alone: 65535 bytes are announced but only 100 are there,
// and waiting for the rest would hold the connection open.
TEST_F(RequestHandlerTest, OversizedFrameIsRefusedAndClosesTheConnection) {
    auto h = header(command::kSendRRData);
    Bytes bytes = frame(h);
    bytes[2] = 0xFF;  // length 65535
    bytes[3] = 0xFF;
    bytes.resize(100, 0);
    size_t consumed = 0;
    auto outcome = handler.nextStreamFrame(bytes, consumed, session);
    ASSERT_TRUE(outcome.has_value());
    // The whole buffer is dropped, not just the header. After a refused length there is no telling
    // where a next frame would start, which is also why the connection closes.
    EXPECT_EQ(consumed, bytes.size());
    EXPECT_TRUE(outcome->close);
    EXPECT_EQ(parse(*outcome).header.status, status::kInvalidLength);
}

// The buffer holds 24 + 24 + 10 bytes. Each call takes one frame off the front and reports its
// size, and the caller moves on by that amount.
TEST_F(RequestHandlerTest, StreamFramesAreCutOneByOne) {
    Bytes stream = frame(header(command::kListServices));
    Bytes second = frame(header(command::kListInterfaces));
    stream.insert(stream.end(), second.begin(), second.end());
    stream.insert(stream.end(), second.begin(), second.begin() + 10);  // a partial third

    size_t consumed = 0;
    auto first = handler.nextStreamFrame(stream, consumed, session);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(consumed, enip::kHeaderSize);
    EXPECT_EQ(parse(*first).header.command, command::kListServices);
    auto rest = std::span(stream).subspan(consumed);
    auto next = handler.nextStreamFrame(rest, consumed, session);
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(parse(*next).header.command, command::kListInterfaces);
    // With only 10 bytes left there is no outcome and nothing is consumed, so the caller has to
    // keep them until the rest of the header arrives.
    EXPECT_FALSE(handler.nextStreamFrame(rest.subspan(consumed), consumed, session));
    EXPECT_EQ(consumed, 0u);
}

TEST_F(RequestHandlerTest, DatagramsAnswerOnlyTheListCommands) {
    // Whether a request was broadcast decides how errors end: RegisterSession sent to one device
    // gets an error status, while the same request broadcast gets silence.
    struct Case {
        const char* name;
        Bytes request;
        bool broadcast;
        bool replies;
        uint32_t status;
    };
    // The header announces two data bytes and one follows. On a stream this would be an unfinished
    // frame to wait for, but a datagram is complete as it stands, so it is answered with
    // kInvalidLength.
    Bytes shortLength = frame(header(command::kListIdentity), Bytes{1, 2});
    shortLength.pop_back();
    const Case cases[] = {
        {"ListIdentity", frame(header(command::kListIdentity)), false, true, 0},
        {"ListServices", frame(header(command::kListServices)), false, true, 0},
        {"ListInterfaces", frame(header(command::kListInterfaces)), false, true, 0},
        {"NOP", frame(header(command::kNop)), false, true, status::kInvalidCommand},
        {"RegisterSession", registerWith(1, 0), false, true, status::kInvalidCommand},
        {"UnRegisterSession", frame(header(command::kUnRegisterSession)), false, true,
         status::kInvalidCommand},
        {"SendRRData", frame(header(command::kSendRRData), enip::encodeRRData(getAttributesAll())),
         false, true, status::kInvalidCommand},
        {"length does not match", shortLength, false, true, status::kInvalidLength},
        {"shorter than a header", Bytes(10, 0), false, false, 0},
        {"broadcast ListIdentity", frame(header(command::kListIdentity)), true, true, 0},
        {"broadcast RegisterSession", registerWith(1, 0), true, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto outcome = handler.datagram(c.request, c.broadcast);
        // There is no connection to close over UDP, so the flag stays false even for refused
        // requests.
        EXPECT_FALSE(outcome.close);
        ASSERT_EQ(!outcome.reply.empty(), c.replies);
        if (c.replies) {
            auto reply = parse(outcome);
            EXPECT_EQ(reply.header.status, c.status);
            EXPECT_EQ(reply.header.context, enip::parseHeader(c.request)->context);
        }
    }
}

// The asked maximum travels in the sender context. The outcome gives only the upper bound in
// milliseconds, so the test is exact and needs no waiting.
TEST_F(RequestHandlerTest, BroadcastListIdentityWaitsUpToTheAskedMaximum) {
    auto h = header(command::kListIdentity);
    enip::setMaxReplyDelay(h.context, 800);
    EXPECT_EQ(handler.datagram(frame(h), true).randomDelayMaxMs, 800u);
    // A request sent to one device is answered without a random delay, even when its context asks
    // for one.
    EXPECT_EQ(handler.datagram(frame(h), false).randomDelayMaxMs, 0u);
    // Zero means that no maximum was asked for, not that the reply is immediate: the bound becomes
    // the default of 2000 ms.
    enip::setMaxReplyDelay(h.context, 0);
    EXPECT_EQ(handler.datagram(frame(h), true).randomDelayMaxMs, 2000u);
}

// Follows a request to the device itself, through one hop to a module, and through two hops to a
// drive behind it. The failures differ in the additional status: 0x0312 for a slot with nothing in
// it, 0x0311 for a port the device lacks.
TEST_F(RequestHandlerTest, CipRequestsAreAnsweredByTheDeviceAndAlongRoutes) {
    struct Case {
        const char* name;
        Bytes cip;
        uint8_t generalStatus;
        std::vector<uint16_t> additional;
        std::string productName;  // of the Identity reply; empty for a failure
    };
    const Case cases[] = {
        {"own identity", getAttributesAll(), 0, {}, "TV EB-200 Ethernet Bridge"},
        {"module in slot 0", routedIdentity(route({{1, "0"}})), 0, {}, ""},
        {"bridged drive", routedIdentity(route({{1, "4"}, {2, "192.168.1.20"}})), 0, {}, ""},
        {"empty slot", routedIdentity(route({{1, "5"}})), 0x01, {0x0312}, ""},
        {"no such port", routedIdentity(route({{9, "1"}})), 0x01, {0x0311}, ""},
        {"unknown class", getAttributesAll(0x77, 1), 0x05, {}, ""},
    };
    ASSERT_NE(registerSession(), 0u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto outcome = rrData(c.cip);
        // True for the failing rows as well, since a request that ends in a CIP error has still
        // been handled as a CIP message.
        EXPECT_TRUE(outcome.cipMessage);
        EXPECT_EQ(outcome.delayMs, 0u);
        auto reply = cip(outcome);
        EXPECT_EQ(reply.generalStatus, c.generalStatus);
        EXPECT_EQ(reply.additionalStatus, c.additional);
        // Two successful routed rows leave the name empty too; they check the status only.
        if (!c.productName.empty()) {
            // The product name ends the Identity data, so comparing the tail of the same length
            // avoids decoding the attributes before it.
            auto name = std::string(reply.data.end() - static_cast<long>(c.productName.size()),
                                    reply.data.end());
            EXPECT_EQ(name, c.productName);
        }
    }
}

TEST_F(RequestHandlerTest, UndecodableRrDataIsIncorrectData) {
    ASSERT_NE(registerSession(), 0u);
    Bytes data = enip::encodeRRData(getAttributesAll());
    // Offset 6 follows the 4-byte interface handle and the 2-byte time-out, and is the low byte of
    // the item count. The frame length and session stay right, so only the data can be the reason
    // for the refusal.
    data[6] = 3;  // item count 3 where two items follow
    auto outcome = tcp(frame(header(command::kSendRRData, session.handle), data));
    EXPECT_EQ(parse(outcome).header.status, status::kIncorrectData);
    EXPECT_FALSE(outcome.cipMessage);
}

TEST_F(RequestHandlerTest, MalformedCipRequestIsAPathError) {
    ASSERT_NE(registerSession(), 0u);
    // The second byte counts the path in 16-bit words: 9 words promise 18 bytes, but only one
    // follows. The wrapping is sound, so the error comes back as a CIP reply, with service 0x0E |
    // 0x80 = 0x8E.
    auto reply = cip(rrData(Bytes{0x0E, 0x09, 0x20}));  // a path size past the end
    EXPECT_EQ(reply.service, 0x8E);
    EXPECT_EQ(reply.generalStatus, model::status::kPathSegmentError);
}

// Checks delays and silence as values in the outcome instead of measuring time, using the same
// network of faulty devices as the wire tests.
class TimingTest : public ::testing::Test {
protected:
    std::shared_ptr<const model::Network> network = faultsNetwork();
    devsim::Session session;

    // Builds a new handler for the device at the address, registers, and returns only the outcome
    // of the CIP request. The session outlives the call: a second ask in the same test finds it
    // registered already and goes on with the handle it holds.
    devsim::Outcome ask(const std::string& address, std::span<const uint8_t> cip) {
        devsim::RequestHandler handler(topDevice(*network, address), 0x7F000001, kPort);
        size_t consumed = 0;
        handler.nextStreamFrame(
            frame(header(command::kRegisterSession), enip::encodeRegisterSession()), consumed,
            session);
        auto outcome = handler.nextStreamFrame(
            frame(header(command::kSendRRData, session.handle), enip::encodeRRData(cip)), consumed,
            session);
        return outcome.value_or(devsim::Outcome{});
    }
};

TEST_F(TimingTest, DelayedDeviceRepliesAfterItsDelay) {
    auto outcome = ask("10.30.0.9", getAttributesAll());
    // The reply is ready together with its delay; holding it back for 150 ms is left to whoever
    // sends it.
    EXPECT_EQ(outcome.delayMs, 150u);
    EXPECT_FALSE(outcome.reply.empty());
}

TEST_F(TimingTest, SilentDeviceSendsNothing) {
    auto outcome = ask("10.30.0.11", getAttributesAll());
    // An empty reply alone could also mean that the request never got through. This flag shows
    // that it was taken as a CIP message and that the silence is the device's.
    EXPECT_TRUE(outcome.cipMessage);
    EXPECT_TRUE(outcome.reply.empty());
}

// The bridge answers in place of the silent device, and only once the time-out given in the
// request has run out: 256 goes in and comes back as the delay. Service 0xD2 is 0x52 | 0x80, the
// reply to the Unconnected Send itself, not to the request inside it.
TEST_F(TimingTest, SilentDeviceBehindABridgeIsATimeOutOfTheBridgeAfterTheSendTimeOut) {
    auto outcome = ask("10.30.0.20", routedIdentity(route({{3, "192.168.5.2"}}), 256));
    EXPECT_EQ(outcome.delayMs, 256u);
    auto parsed = parse(outcome);
    auto reply = cipReply(Received{parsed.header, parsed.data});
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->service, 0xD2);
    EXPECT_EQ(reply->generalStatus, 0x01);
    EXPECT_EQ(reply->additionalStatus, (std::vector<uint16_t>{0x0204}));

    // The counterpart: another device behind the same bridge answers without delay, so the
    // time-out above belongs to the silent device and not to the route.
    auto answered = ask("10.30.0.20", routedIdentity(route({{3, "192.168.5.3"}}), 256));
    EXPECT_EQ(answered.delayMs, 0u);
    parsed = parse(answered);
    EXPECT_EQ(cipReply(Received{parsed.header, parsed.data})->generalStatus, 0);
}

// Calls the handler directly instead of ask(), because the registration reply has to be seen too:
// it carries the true handle, and only the later message reply is one higher.
TEST_F(TimingTest, WrongSessionHandleFaultSpoilsOnlyTheMessageReplies) {
    devsim::RequestHandler handler(topDevice(*network, "10.30.0.5"), 0x7F000001, kPort);
    size_t consumed = 0;
    auto registered = handler.nextStreamFrame(
        frame(header(command::kRegisterSession), enip::encodeRegisterSession()), consumed, session);
    EXPECT_EQ(parse(*registered).header.session, session.handle);
    auto reply = handler.nextStreamFrame(
        frame(header(command::kSendRRData, session.handle), enip::encodeRRData(getAttributesAll())),
        consumed, session);
    EXPECT_EQ(parse(*reply).header.session, session.handle + 1);
    EXPECT_EQ(parse(*reply).header.status, status::kSuccess);
}

// Here the registration is the request under test, and ask() would throw its outcome away. Unlike
// an unsupported version on a device without the fault, this refusal also closes the connection.
TEST_F(TimingTest, RefuseSessionFaultRefusesAndCloses) {
    devsim::RequestHandler handler(topDevice(*network, "10.30.0.6"), 0x7F000001, kPort);
    size_t consumed = 0;
    auto outcome = handler.nextStreamFrame(
        frame(header(command::kRegisterSession), enip::encodeRegisterSession()), consumed, session);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_TRUE(outcome->close);
    EXPECT_EQ(parse(*outcome).header.status, status::kUnsupportedRevision);
    EXPECT_EQ(parse(*outcome).header.session, 0u);
    EXPECT_EQ(session.handle, 0u);
}

TEST(ReplyFaultsTest, EachFaultSpoilsTheFrameItsWay) {
    Bytes reply = frame(header(command::kSendRRData, 7), enip::encodeRRData(getAttributesAll()));
    // The fixed seed makes the garbage the same on every run. The generator is shared by the table
    // and the loop below, so each garbage reply draws new bytes.
    std::mt19937 random(1);
    // Half sizes are integer divisions, so an odd length rounds down. Truncated and close mid
    // reply send the same bytes and differ only in whether the connection closes afterwards.
    struct Case {
        const char* name;
        model::WireFaults faults;
        size_t size;
        bool closes;
        bool sameStart;
    };
    model::WireFaults garbage, truncated, closeMid, none;
    garbage.garbageReply = true;
    truncated.truncatedReply = true;
    closeMid.closeMidReply = true;
    const Case cases[] = {
        {"none", none, reply.size(), false, true},
        {"garbage", garbage, reply.size(), false, false},
        {"truncated", truncated, reply.size() / 2, false, true},
        {"close mid reply", closeMid, reply.size() / 2, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto delivery = devsim::spoilReply(c.faults, reply, random);
        EXPECT_EQ(delivery.bytes.size(), c.size);
        EXPECT_EQ(delivery.closeAfter, c.closes);
        // Compares over the length of the delivered bytes, so a cut reply passes as a true prefix
        // of the original. For garbage the result must be false, although the size is unchanged.
        EXPECT_EQ(std::equal(delivery.bytes.begin(), delivery.bytes.end(), reply.begin()),
                  c.sameStart);
    }
    // 0x6F 0x00 is the SendRRData command, low byte first. Garbage must never begin with it, or a
    // client could take the bytes for a real reply; since the bytes are random, one draw would
    // show little.
    for (int i = 0; i < 200; ++i) {
        auto delivery = devsim::spoilReply(garbage, reply, random);
        EXPECT_FALSE(delivery.bytes[0] == 0x6F && delivery.bytes[1] == 0);
    }
}

}  // namespace
}  // namespace devsimtest
