// Requests through the ENIP driver: against devsim serving the built-in plant, where every
// answer must be the one the SIM driver gives for the same request (the model decides both),
// and against scripted peers for the answers devsim never gives.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "EnipTestSupport.h"
#include "enip/DriverClock.h"
#include "model/Description.h"
#include "wire/Cpf.h"
#include "wire/MessageRouter.h"

using namespace eniptest;

namespace {

// A plant that will not load is reported with the loader's own error text and comes back as a null
// pointer. EXPECT is used because ASSERT needs a function that returns void. A missing file reads
// as empty text, so it reaches the loader like any other bad plant.
std::shared_ptr<const model::Network> loadPlant() {
    std::ifstream in(std::string(NETWORKS_DIR) + "/plant.json");
    std::ostringstream text;
    text << in.rdbuf();
    auto loaded = model::loadNetwork(text.str(), "plant.json");
    EXPECT_TRUE(loaded.network) << loaded.error;
    return loaded.network;
}

// devsim serves 10.10.0.5 of the plant on 127.10.0.5.
std::string served(const std::string& plantAddress) {
    return "127" + plantAddress.substr(plantAddress.find('.'));
}

// Holds two ways to the same plant: the driver asks devsim over the loopback network, while plant_
// is a copy in this process that is asked directly. A test compares the two results.
class PlantTest : public DriverTest {
protected:
    void SetUp() override {
        // A failure here is fatal, so gtest skips the test body and no driver is made for a devsim
        // that did not start.
        ASSERT_TRUE(startDevsim());
        makeDriver(devsimConfig());
    }

    // What the SIM driver completes with for the same request to the plant.
    Result simAnswer(const std::string& address, const std::string& below, uint8_t service,
                     const Bytes& path) {
        // The model is asked by the plant's own address, not by the 127 address that the driver
        // has to dial. The request carries no data beyond its path.
        auto answer = plant_->deliver(cipRoute("ENIP-1\\" + address + below), {service, path, {}});
        Result r;
        // No answer at all is a failed connection, with data and extended status left empty; an
        // error reply from a device is a different case and keeps both.
        if (!answer) {
            r.status = DTL_E_CONNECTION_FAILED;
            return r;
        }
        const auto& reply = answer->reply;
        // The general status goes into the low bits of the CIP base: 0x05 comes out as 0x405, as
        // the UnknownClass query expects. Success stays plain 0, without the base.
        r.status = reply.generalStatus == 0 ? 0u : (DTL_E_CIP_BASE | reply.generalStatus);
        r.data = reply.data;
        r.ext = reply.additionalStatus;
        return r;
    }

    // Loaded when the fixture is constructed, so it is there before SetUp runs.
    std::shared_ptr<const model::Network> plant_ = loadPlant();
};

struct Query {
    const char* name;
    const char* device;  // its plant address
    const char* below;   // the rest of the browse path
    uint8_t service;
    Bytes path;
    uint32_t status;  // what it must come to, besides being the SIM driver's answer
    // Additional status words that must match exactly. Left empty, this check is skipped and only
    // the comparison with the SIM driver's words remains.
    std::vector<uint16_t> ext;
};

const Bytes kIdentity = model::logicalPath(model::classId::kIdentity, 1);

// Each query is a gtest test of its own, so SetUp and its driver belong to one query and no
// session is carried over from the one before.
class PlantQueryTest : public PlantTest, public ::testing::WithParamInterface<Query> {};

// Routes as CIP path text gives them, so that the device's own answers to routes that lead
// nowhere are seen too.
TEST_P(PlantQueryTest, AnswersAsTheSimDriver) {
    const Query& q = GetParam();
    auto sim = simAnswer(q.device, q.below, q.service, q.path);
    auto r = ask(cipRoute("ENIP-1\\" + served(q.device) + q.below), q.service, q.path);
    // Fatal, because a result that never completed has no status or data worth comparing.
    ASSERT_TRUE(r.completed);
    EXPECT_EQ(r.completions, 1);
    // The fixed status is checked as well as the SIM driver's: both answers come from the model,
    // so a mistake there would change both alike and the comparison would still pass.
    EXPECT_EQ(r.status, q.status);
    EXPECT_EQ(r.status, sim.status);
    EXPECT_EQ(r.data, sim.data);
    EXPECT_EQ(r.ext, sim.ext);
    if (!q.ext.empty()) {
        EXPECT_EQ(r.ext, q.ext);
    }
}

constexpr uint8_t kGaa = model::service::kGetAttributesAll;
constexpr uint8_t kGas = model::service::kGetAttributeSingle;

// The routing rows tell two failures apart by the extended status: 0x0312 for a slot or bridged
// address where there is no device, 0x0311 for a port that does not exist. The lambda at the end
// turns the name into the test's name, so names must be unique and hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Plant, PlantQueryTest,
    ::testing::Values(
        Query{"TopDevice", "10.10.0.5", "", kGaa, kIdentity, 0, {}},
        Query{"BackplaneModule", "10.10.0.5", "\\Backplane\\2", kGaa, kIdentity, 0, {}},
        Query{"BridgedDevice",
              "10.10.0.5",
              "\\Backplane\\4\\A\\192.168.1.20",
              kGaa,
              kIdentity,
              0,
              {}},
        Query{"ProductName",
              "10.10.0.10",
              "",
              kGas,
              model::logicalPath(model::classId::kIdentity, 1, 7),
              0,
              {}},
        Query{"EthernetLink",
              "10.10.0.5",
              "",
              kGaa,
              model::logicalPath(model::classId::kEthernetLink, 1),
              0,
              {}},
        Query{"EmptySlot", "10.10.0.5", "\\Backplane\\9", kGaa, kIdentity, 0x401, {0x0312}},
        Query{"NoSuchBridgedDevice",
              "10.10.0.5",
              "\\Backplane\\4\\A\\192.168.1.99",
              kGaa,
              kIdentity,
              0x401,
              {0x0312}},
        Query{"NoSuchPort", "10.10.0.5", "\\5\\1", kGaa, kIdentity, 0x401, {0x0311}},
        Query{"DeviceThatDoesNotRoute", "10.10.0.10", "\\Backplane\\1", kGaa, kIdentity, 0x408, {}},
        Query{"UnknownClass", "10.10.0.5", "", kGaa, model::logicalPath(0x77, 1), 0x405, {}},
        Query{"ScriptedError",
              "10.10.0.32",
              "",
              kGas,
              model::logicalPath(model::classId::kIdentity, 1, 0x65),
              0x40F,
              {}}),
    [](const auto& param) { return std::string(param.param.name); });

// The query for the same missing device compares its data with the SIM driver's, which would also
// pass if both were empty. Here the data must be there, although the reply is an error.
TEST_F(PlantTest, RoutingFailureKeepsTheRemainingPathInTheData) {
    auto r = ask(cipRoute("ENIP-1\\127.10.0.5\\Backplane\\4\\A\\192.168.1.99"), kGaa, kIdentity);
    EXPECT_EQ(r.status, 0x401u);
    EXPECT_EQ(r.ext, std::vector<uint16_t>{0x0312});
    EXPECT_FALSE(r.data.empty());
}

TEST_F(PlantTest, SixtyFourRequestsInFlightOnOneSessionEachGetTheirOwnAnswer) {
    // All through the bridge's one session: to itself and to its modules, each attribute of
    // each a different answer.
    const std::vector<std::string> targets{"", "\\Backplane\\0", "\\Backplane\\2",
                                           "\\Backplane\\4\\A\\192.168.1.30"};
    // Ties a request's id to the answer it must get, since replies may arrive in another order
    // than the requests were sent.
    struct Sent {
        uint32_t id;
        Result expected;
    };
    std::vector<Sent> sent;
    for (int i = 0; i < 64; ++i) {
        // Target and attribute run with periods 4 and 7, so the first 28 requests cover all the
        // pairs and later ones repeat them: request 9 asks target 1 for attribute 3, and request
        // 28 is the same as request 0.
        const auto& below = targets[i % targets.size()];
        auto path =
            model::logicalPath(model::classId::kIdentity, 1, static_cast<uint16_t>(1 + i % 7));
        // submit returns an id without waiting for the answer, which lets the requests pile up on
        // the session. Waiting inside this loop would leave just one in flight at a time.
        sent.push_back({submit(route("ENIP-1\\127.10.0.5" + below), kGas, path, 3000),
                        simAnswer("10.10.0.5", below, kGas, path)});
    }
    for (const auto& s : sent) {
        auto r = CompletionLog::instance().wait(s.id);
        ASSERT_TRUE(r.completed) << s.id;
        EXPECT_EQ(r.status, 0u);
        EXPECT_EQ(r.data, s.expected.data) << s.id;
    }
    // A second pass, made after all the requests have completed: a duplicate completion that
    // arrived after the first pass had looked at its request is still counted here.
    for (const auto& s : sent) {
        EXPECT_EQ(CompletionLog::instance().result(s.id).completions, 1);
    }
}

TEST_F(PlantTest, RoutesWhoseFirstHopIsNotAConfiguredHostAreNeverDialled) {
    const std::vector<Bytes> routes{{},                           // the driver itself
                                    route("ENIP-1\\127.99.0.1"),  // not configured
                                    {0x01, 0x00},                 // a backplane first
                                    {0x02, 0x05}};                // port 2 to a one-byte link
    // The empty route names no host at all, yet it must end in the same status as a host that is
    // not configured.
    for (const auto& r : routes) {
        auto result = ask(r, kGaa, kIdentity);
        EXPECT_EQ(result.status, static_cast<uint32_t>(DTL_E_CONNECTION_FAILED));
    }
}

// A configured address where nothing listens: refused, and then failed during the back-off.
// The driver's clock is held, so neither can be a time-out.
TEST_F(DriverTest, DeadAddressFailsQuickly) {
    // Held before the driver is made, so the driver does not start on the real clock.
    enip::ScopedDriverClock clock;
    makeDriver(readConfig(R"({"hosts": ["127.10.99.99"], "port": 9})"));
    EXPECT_EQ(identityOf("ENIP-1\\127.10.99.99").status,
              static_cast<uint32_t>(DTL_E_CONNECTION_FAILED));
    EXPECT_EQ(identityOf("ENIP-1\\127.10.99.99").status,
              static_cast<uint32_t>(DTL_E_CONNECTION_FAILED));
}

// A peer that accepts connections and closes them unanswered: each dial is counted. On the
// held clock the back-offs are exact: 100 ms after the first failure, then 200 ms.
TEST_F(DriverTest, FailedSessionsBackOffWithoutDialling) {
    enip::ScopedDriverClock clock;
    // An action holds the bytes to send back and then whether to close the connection. Here
    // nothing is sent and the first frame to arrive ends the connection, so no session is ever
    // registered.
    ScriptedPeer peer([](const enip::Frame&) { return ScriptedPeer::Action{{}, true}; });
    makeDriver(
        readConfig(R"({"hosts": ["127.0.0.1"], "port": )" + std::to_string(peer.port()) + "}"));
    // The dials after a request `later` than the last one (which failed).
    auto dialsAfter = [&](milliseconds later) {
        // The clock moves before the request is made, so the request sees the new time. The count
        // returned is the total since the start, not the dials of this step.
        clock.advance(later);
        EXPECT_EQ(identityOf("ENIP-1\\127.0.0.1").status,
                  static_cast<uint32_t>(DTL_E_CONNECTION_FAILED));
        return peer.connections();
    };
    // On the held clock the dials fall at 0, 100 and 300 ms: the failure at 100 starts the
    // back-off of 200. The requests at 99 and 299 ms fail without a dial, and they must not
    // prolong the back-off either, or the dials one millisecond later would be missing.
    EXPECT_EQ(dialsAfter(milliseconds(0)), 1);
    EXPECT_EQ(dialsAfter(milliseconds(99)), 1) << "dialled during the first back-off";
    EXPECT_EQ(dialsAfter(milliseconds(1)), 2) << "not dialled when the first back-off ended";
    EXPECT_EQ(dialsAfter(milliseconds(199)), 2) << "dialled during the second back-off";
    EXPECT_EQ(dialsAfter(milliseconds(1)), 3) << "not dialled when the second back-off ended";
}

// The reply to a SendRRData request: a Message Router reply of `service` (with the reply
// flag) carrying `data`.
Bytes rrReply(const enip::Frame& request, uint32_t session, const Bytes& data,
              uint8_t service = kGas, uint8_t generalStatus = 0) {
    model::Reply reply{
        static_cast<uint8_t>(service | model::service::kReplyFlag), generalStatus, {}, data};
    // Copying the request's header brings its sender context back, which is how the driver finds
    // the request that a reply belongs to. The session is a separate argument so that a test can
    // send a wrong one.
    enip::Header h = request.header;
    h.session = session;
    return enip::encodeFrame(h, enip::encodeRRData(enip::encodeReply(reply)));
}

// The attribute a Get_Attribute_Single asks for (8-bit logical segments).
uint8_t attributeOf(const enip::Frame& request) {
    // Class, instance and attribute take two bytes each, a segment type and a value, so a path of
    // six bytes has the attribute in its last one: a request for attribute 5 ends in 0x30 0x05.
    // Anything that does not parse or has another length gives 0.
    auto rr = enip::parseRRData(request.data);
    auto cip = rr ? enip::parseRequest(rr->cip) : std::nullopt;
    return cip && cip->path.size() == 6 ? cip->path[5] : 0;
}

// The peer answers RegisterSession itself, so a test's script sees just the frames that come after
// it. A test must call start before it asks anything, as that makes both the peer and the driver.
class ScriptedPeerTest : public DriverTest {
protected:
    void start(ScriptedPeer::Script script) {
        // The script is captured by value because the peer goes on calling it after start has
        // returned.
        peer_ = std::make_unique<ScriptedPeer>([script](const enip::Frame& request) {
            if (request.header.command == enip::command::kRegisterSession) {
                return ScriptedPeer::registerSession(request);
            }
            return script(request);
        });
        // The driver comes second because its configuration needs the port the peer is listening
        // on.
        makeDriver(readConfig(R"({"hosts": ["127.0.0.1"], "port": )" +
                              std::to_string(peer_->port()) + "}"));
    }
    // Returns the request's id at once; the caller waits for it in the CompletionLog. This is what
    // lets a test have two requests in flight.
    uint32_t askAttribute(uint16_t attribute, uint32_t timeoutMs = 2000) {
        return submit(route("ENIP-1\\127.0.0.1"), kGas,
                      model::logicalPath(model::classId::kIdentity, 1, attribute), timeoutMs);
    }
    // The driver is shut down while its peer still exists, so that the end of the peer is not one
    // more lost connection for it to handle.
    void TearDown() override {
        shutDown();
        peer_.reset();
    }

    std::unique_ptr<ScriptedPeer> peer_;
};

TEST_F(ScriptedPeerTest, RepliesOutOfOrderAreMatchedByContext) {
    // Kept behind shared pointers because the script's captures are const and its copies must all
    // see the same state.
    auto first = std::make_shared<std::optional<enip::Frame>>();
    auto firstBytes = std::make_shared<Bytes>();
    start([first, firstBytes](const enip::Frame& request) {
        if (!*first) {
            // Hold the first request's reply back until the second has come.
            *firstBytes = rrReply(request, ScriptedPeer::kSession, {attributeOf(request)});
            *first = request;
            return ScriptedPeer::Action{};
        }
        // The second reply goes first, in the same bytes as the one held back: the driver reads
        // {2} and then {1}, and request a must still get 1. A driver that waited for one reply
        // before sending the next request would never get here, and the first request would time
        // out.
        Bytes both = rrReply(request, ScriptedPeer::kSession, {attributeOf(request)});
        both.insert(both.end(), firstBytes->begin(), firstBytes->end());
        return ScriptedPeer::Action{both, false};
    });
    uint32_t a = askAttribute(1);
    uint32_t b = askAttribute(2);
    auto ra = CompletionLog::instance().wait(a);
    auto rb = CompletionLog::instance().wait(b);
    EXPECT_EQ(ra.status, 0u);
    EXPECT_EQ(ra.data, Bytes{1});
    EXPECT_EQ(rb.status, 0u);
    EXPECT_EQ(rb.data, Bytes{2});
}

TEST_F(ScriptedPeerTest, ReplyToAnUnknownContextIsDropped) {
    start([](const enip::Frame& request) {
        enip::Frame stray = request;
        // One flipped bit in the last byte gives a context that differs from the waiting
        // request's. The stray reply is sent first and carries 0xEE, so a driver that took it
        // would show that value instead of 5.
        stray.header.context[7] ^= 0x80;
        Bytes bytes = rrReply(stray, ScriptedPeer::kSession, {0xEE});
        Bytes right = rrReply(request, ScriptedPeer::kSession, {attributeOf(request)});
        bytes.insert(bytes.end(), right.begin(), right.end());
        return ScriptedPeer::Action{bytes, false};
    });
    auto r = CompletionLog::instance().wait(askAttribute(5));
    EXPECT_EQ(r.status, 0u);
    EXPECT_EQ(r.data, Bytes{5});
}

TEST_F(DriverTest, DeviceThatStopsReadingIsGivenUp) {
    // The first session stops reading after one request; the next one answers. On the held
    // clock, none of the requests can time out.
    enip::ScopedDriverClock clock;
    constexpr uint8_t kService = 0x4C;
    auto sessions = std::make_shared<std::atomic<int>>(0);
    ScriptedPeer peer([sessions](const enip::Frame& request) {
        if (request.header.command == enip::command::kRegisterSession) {
            ++*sessions;
            return ScriptedPeer::registerSession(request);
        }
        // While only the first session has registered, a request gets no reply and the third field
        // makes the peer stop reading. Once a second session has registered, requests are answered
        // normally.
        if (*sessions == 1) {
            return ScriptedPeer::Action{{}, false, true};
        }
        return ScriptedPeer::Action{rrReply(request, ScriptedPeer::kSession, {}, kService), false};
    });
    makeDriver(
        readConfig(R"({"hosts": ["127.0.0.1"], "port": )" + std::to_string(peer.port()) + "}"));
    // Far more than the socket buffers and the driver's 1 MiB of unwritten requests.
    const Bytes data(4000, 0x5A);
    std::vector<uint32_t> ids;
    // 4000 requests of 4000 bytes come to 16,000,000 bytes of data, some fifteen times the
    // driver's limit, so writing has to stall while most of them are still waiting.
    for (int i = 0; i < 4000; ++i) {
        ids.push_back(submit(route("ENIP-1\\127.0.0.1"), kService,
                             model::logicalPath(model::classId::kIdentity, 1), 10000, data));
    }
    int lost = 0;
    for (uint32_t id : ids) {
        auto r = CompletionLog::instance().wait(id);
        ASSERT_TRUE(r.completed) << "waited for the time-out: " << id;
        // A request either went down with the stalled session or was answered by a later one.
        // Which requests fall on which side depends on timing, so only the presence of some lost
        // ones is checked afterwards.
        ASSERT_TRUE(r.status == DTL_E_CONNECTION_LOST || r.status == 0) << r.status;
        lost += r.status == DTL_E_CONNECTION_LOST;
    }
    EXPECT_GT(lost, 0);
    // The peer is a local variable and is destroyed at the end of this body, before TearDown runs,
    // so the driver cannot be left for TearDown to stop.
    shutDown();  // before the peer goes
}

struct BadFrame {
    const char* name;
    // Builds the whole frame from the request, because even a bad reply needs the request's
    // context to reach it.
    std::function<Bytes(const enip::Frame&)> reply;
};

class BadFrameTest : public ScriptedPeerTest, public ::testing::WithParamInterface<BadFrame> {};

TEST_P(BadFrameTest, CompletesWithProtocolErrorAtOnceAndRedials) {
    enip::ScopedDriverClock clock;  // held: the request cannot time out
    auto reply = GetParam().reply;
    auto spoil = std::make_shared<std::atomic<bool>>(true);
    start([reply, spoil](const enip::Frame& request) {
        // exchange returns true once, so only the first request after registration gets the bad
        // frame. The flag outlives the connection, and the redialled session is answered properly.
        if (spoil->exchange(false)) {
            return ScriptedPeer::Action{reply(request), false};
        }
        return ScriptedPeer::Action{
            rrReply(request, ScriptedPeer::kSession, {attributeOf(request)}), false};
    });
    auto r = CompletionLog::instance().wait(askAttribute(1, 3000));
    EXPECT_EQ(r.status, static_cast<uint32_t>(DTL_E_PROTOCOL));
    // The clock has not moved since the error, so this request can succeed only if the driver
    // dials again without a back-off, unlike after a failed session.
    auto next = CompletionLog::instance().wait(askAttribute(3));
    EXPECT_EQ(next.status, 0u);
    EXPECT_EQ(next.data, Bytes{3});
    EXPECT_EQ(peer_->connections(), 2) << "the connection was not closed and dialled again";
}

// All these frames echo the context of the waiting request. They are therefore not dropped as
// strays, and what is wrong with them has to fail the request itself.
INSTANTIATE_TEST_SUITE_P(
    Frames, BadFrameTest,
    ::testing::Values(BadFrame{"Oversized",
                               [](const enip::Frame& request) {
                                   auto bytes = rrReply(request, ScriptedPeer::kSession, {1});
                                   bytes[2] = 0xFF;  // length 65535: more than a frame may hold
                                   bytes[3] = 0xFF;
                                   return bytes;
                               }},
                      BadFrame{"OtherCommand",
                               [](const enip::Frame& request) {
                                   auto bytes = rrReply(request, ScriptedPeer::kSession, {1});
                                   // Only the low byte of the little-endian command is changed;
                                   // the high byte is 0 for both commands.
                                   bytes[0] = static_cast<uint8_t>(enip::command::kListIdentity);
                                   return bytes;
                               }},
                      BadFrame{"WrongSession",
                               [](const enip::Frame& request) {
                                   return rrReply(request, ScriptedPeer::kSession + 1, {1});
                               }},
                      BadFrame{"EncapsulationStatus",
                               [](const enip::Frame& request) {
                                   auto bytes = rrReply(request, ScriptedPeer::kSession, {1});
                                   // The status follows the command, the length and the session
                                   // handle, 2 + 2 + 4 bytes, so its low byte is at offset 8.
                                   bytes[8] =
                                       static_cast<uint8_t>(enip::encapStatus::kIncorrectData);
                                   return bytes;
                               }},
                      BadFrame{"NotAMessageRouterReply",
                               [](const enip::Frame& request) {
                                   // The encapsulation header and the items around the message are
                                   // well formed, so the fault lies in the innermost layer alone.
                                   enip::Header h = request.header;
                                   h.session = ScriptedPeer::kSession;
                                   Bytes cip{0x0E, 0x00};  // a request, not a reply
                                   return enip::encodeFrame(h, enip::encodeRRData(cip));
                               }},
                      BadFrame{"OtherService",
                               [](const enip::Frame& request) {
                                   // Get_Attributes_All's reply to a Get_Attribute_Single
                                   return rrReply(request, ScriptedPeer::kSession, {1}, kGaa);
                               }},
                      BadFrame{"NotRRData",
                               [](const enip::Frame& request) {
                                   // Three bytes cannot hold the interface handle, time-out and
                                   // item count that open the data of a SendRRData reply, which
                                   // take eight.
                                   enip::Header h = request.header;
                                   h.session = ScriptedPeer::kSession;
                                   return enip::encodeFrame(h, Bytes{1, 2, 3});
                               }}),
    [](const auto& param) { return std::string(param.param.name); });

// A request routed on from the dialled device goes as an Unconnected Send: its answer is the
// embedded request's reply, or the Unconnected Send's own with an error status.
struct RoutedReply {
    const char* name;
    uint8_t service;
    // What the peer puts into its reply; the status below is what the driver must make of it, such
    // as 0x14 becoming 0x414.
    uint8_t generalStatus;
    uint32_t status;
};

class RoutedReplyTest : public ScriptedPeerTest,
                        public ::testing::WithParamInterface<RoutedReply> {};

TEST_P(RoutedReplyTest, ServiceMustAnswerTheEmbeddedRequest) {
    const RoutedReply& c = GetParam();
    // The script does not unwrap the Unconnected Send. It answers with the service code of the
    // case, and that code alone tells the driver whose reply it is.
    start([c](const enip::Frame& request) {
        return ScriptedPeer::Action{
            rrReply(request, ScriptedPeer::kSession, {7}, c.service, c.generalStatus), false};
    });
    // The hop behind the dialled host is what makes this a routed request; without it the request
    // would go to the peer directly.
    auto r = ask(cipRoute("ENIP-1\\127.0.0.1\\Backplane\\3"), kGas,
                 model::logicalPath(model::classId::kIdentity, 1, 1), 3000);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.completions, 1);
}

constexpr uint8_t kUcmm = model::service::kUnconnectedSend;
constexpr auto kProtocol = static_cast<uint32_t>(DTL_E_PROTOCOL);

// An error is accepted from either service and becomes a CIP status. Success is accepted from the
// embedded service only: an Unconnected Send that worked is answered with the embedded reply, so
// its own service code with status 0 is a protocol error, as is the code of a service that was not
// asked for.
INSTANTIATE_TEST_SUITE_P(Routed, RoutedReplyTest,
                         ::testing::Values(RoutedReply{"EmbeddedReply", kGas, 0, 0},
                                           RoutedReply{"EmbeddedError", kGas, 0x14, 0x414},
                                           RoutedReply{"RoutingFailure", kUcmm, 0x01, 0x401},
                                           RoutedReply{"NotRouting", kUcmm, 0x08, 0x408},
                                           RoutedReply{"UnconnectedSendSuccess", kUcmm, 0,
                                                       kProtocol},
                                           RoutedReply{"OtherService", kGaa, 0, kProtocol}),
                         [](const auto& param) { return std::string(param.param.name); });

// A session handle of 0 is no session: refused, said why, and no request is sent with it.
TEST_F(DriverTest, RegisterSessionAnsweredWithHandleZeroFails) {
    // The process id keeps test runs that share the temporary directory from writing to the same
    // log.
    auto log = std::filesystem::temp_directory_path() /
               ("enip-session-zero-" + std::to_string(::getpid()) + ".log");
    // A log left behind by an earlier process with the same id could already hold the message
    // looked for below.
    std::filesystem::remove(log);
    ::setenv("DTL_TORVE_LOG", log.c_str(), 1);
    auto sent = std::make_shared<std::atomic<int>>(0);
    ScriptedPeer peer([sent](const enip::Frame& request) {
        if (request.header.command == enip::command::kRegisterSession) {
            auto action = ScriptedPeer::registerSession(request);
            // Bytes 4 to 7 of the encapsulation header are the session handle. The rest of the
            // reply stays as in a normal registration.
            action.reply[4] = action.reply[5] = action.reply[6] = action.reply[7] = 0;
            return action;
        }
        ++*sent;
        // A proper answer for session 0, so a driver that accepted the handle would succeed here
        // and fail both the status check and the count.
        return ScriptedPeer::Action{rrReply(request, 0, {1}), false};
    });
    makeDriver(
        readConfig(R"({"hosts": ["127.0.0.1"], "port": )" + std::to_string(peer.port()) + "}"));
    EXPECT_EQ(identityOf("ENIP-1\\127.0.0.1").status,
              static_cast<uint32_t>(DTL_E_CONNECTION_FAILED));
    // Shut down before the count and the log are looked at, so that the driver can add nothing to
    // either afterwards.
    shutDown();
    ::unsetenv("DTL_TORVE_LOG");
    EXPECT_EQ(*sent, 0);
    std::ifstream in(log);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("RegisterSession answered with session handle 0"), std::string::npos)
        << text;
    // Reached even when the checks above fail, as none of them is fatal, so the log does not stay
    // behind.
    std::filesystem::remove(log);
}

}  // namespace
