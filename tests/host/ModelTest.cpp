// The device model's answers to CIP requests and its routing, on a small network.
#include <gtest/gtest.h>

#include "ModelTestNetwork.h"
#include "model/Network.h"

using namespace dtl::model;
using modeltest::concat;
using modeltest::routeTo;

namespace {

using Bytes = std::vector<uint8_t>;

// The drive behind the second bridge: 10.0.0.1, backplane slot 3, its port 2 to 192.168.1.20.
const Bytes kDriveRoute{0x12, 8,   '1', '0', '.', '0', '.', '0', '.', '1', 0x01, 0x03, 0x12,
                        12,   '1', '9', '2', '.', '1', '6', '8', '.', '1', '.',  '2',  '0'};

// Loads the network afresh for each test and hands requests straight to deliver, without the
// driver interface. Timing comes back as data in the Answer, so these tests check delays without
// waiting for them.
class ModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto loaded = loadNetwork(modeltest::kNetwork, "unit.json");
        // On failure the loader's own error text goes into the test output, and gtest skips the
        // test body.
        ASSERT_TRUE(loaded.network) << loaded.error;
        network = loaded.network;
    }

    // Empty when the route does not start at a device of the root network. A failure further along
    // the route comes back as an Answer with an error status instead.
    std::optional<Answer> send(const Bytes& route, uint8_t svc, const Bytes& path,
                               const Bytes& data = {}) const {
        return network->deliver(route, Request{svc, path, data});
    }

    // The answer of the device at `route`, which must be reached.
    Answer ask(const Bytes& route, uint8_t svc, const Bytes& path, const Bytes& data = {}) const {
        auto answer = send(route, svc, path, data);
        EXPECT_TRUE(answer.has_value());
        // Falls back to a default Answer, so a missing one is reported by the EXPECT above and the
        // caller's checks still run without reading an empty optional.
        return answer.value_or(Answer{});
    }

    std::shared_ptr<const Network> network;
    // These are plain route bytes and need no network, so they can be set before SetUp loads one.
    const Bytes bridge = routeTo("10.0.0.1");
    const Bytes multi = routeTo("10.0.0.2");
};

// The bytes split into vendor 1, device type 0x0C, product code 0x36, revision 20.11, status
// 0x0400, serial number 0x0201 in four bytes, and the name with its length in front. Numbers go
// low byte first.
TEST_F(ModelTest, IdentityGetAttributesAllConcatenatesAttributesOneToSeven) {
    Answer a = ask(bridge, 0x01, {0x20, 0x01, 0x24, 0x01});
    // A reply carries the request's service with the top bit set: 0x01 becomes 0x81, 0x0E becomes
    // 0x8E.
    EXPECT_EQ(a.reply.service, 0x81);
    EXPECT_EQ(a.reply.generalStatus, 0);
    EXPECT_EQ(a.reply.data, (Bytes{0x01, 0x00, 0x0C, 0x00, 0x36, 0x00, 0x14, 0x0B, 0x00, 0x04, 0x01,
                                   0x02, 0x00, 0x00, 0x03, 'A', 'B', 'C'}));
}

// An empty route stands for the bridge at 10.0.0.1. Rows that expect an error leave data empty,
// which also checks that a refusal carries no data.
struct AttributeCase {
    const char* name;
    Bytes route;
    Bytes path;
    uint8_t generalStatus;
    Bytes data;
};

class ModelAttributeTest : public ModelTest, public ::testing::WithParamInterface<AttributeCase> {};

TEST_P(ModelAttributeTest, GetAttributeSingle) {
    const auto& c = GetParam();
    // The default is filled in here because the table below is built outside the fixture and
    // cannot use its bridge member.
    Answer a = ask(c.route.empty() ? bridge : c.route, 0x0E, c.path);
    // Holds for refused requests as well: the error is in the general status, not in the service
    // byte.
    EXPECT_EQ(a.reply.service, 0x8E);
    EXPECT_EQ(a.reply.generalStatus, c.generalStatus);
    EXPECT_EQ(a.reply.data, c.data);
}

// Paths use 0x20, 0x24 and 0x30 for an 8-bit class, instance and attribute. The forms 0x21, 0x25
// and 0x31 add a pad byte and a 16-bit value, low byte first, and must reach the same attribute.
// Instance 0 is the class itself: its attribute 2 is the highest instance and 7 the highest
// instance attribute, 102 on the bridge. The refusals are 0x04 for a malformed or incomplete path,
// 0x05 for an unknown class or instance and 0x14 for an unknown attribute.
INSTANTIATE_TEST_SUITE_P(
    Objects, ModelAttributeTest,
    ::testing::Values(
        AttributeCase{"vendor", {}, {0x20, 0x01, 0x24, 0x01, 0x30, 0x01}, 0, {0x01, 0x00}},
        AttributeCase{"revision", {}, {0x20, 0x01, 0x24, 0x01, 0x30, 0x04}, 0, {20, 11}},
        AttributeCase{"status", {}, {0x20, 0x01, 0x24, 0x01, 0x30, 0x05}, 0, {0x00, 0x04}},
        AttributeCase{"serial", {}, {0x20, 0x01, 0x24, 0x01, 0x30, 0x06}, 0, {1, 2, 0, 0}},
        AttributeCase{"name", {}, {0x20, 0x01, 0x24, 0x01, 0x30, 0x07}, 0, {3, 'A', 'B', 'C'}},
        AttributeCase{"indication", {}, {0x20, 0x01, 0x24, 0x01, 0x30, 100}, 0, {1, 0, 0, 0}},
        AttributeCase{"hardware", {}, {0x20, 0x01, 0x24, 0x01, 0x30, 101}, 0, {3, 4}},
        AttributeCase{"subMinor", {}, {0x20, 0x01, 0x24, 0x01, 0x30, 102}, 0, {5, 0, 0, 0}},
        AttributeCase{"subMinor16BitSegments",
                      {},
                      {0x21, 0x00, 0x01, 0x00, 0x25, 0x00, 0x01, 0x00, 0x31, 0x00, 102, 0x00},
                      0,
                      {5, 0, 0, 0}},
        AttributeCase{"missingVendorAttribute",
                      routeTo("10.0.0.2"),
                      {0x20, 0x01, 0x24, 0x01, 0x30, 102},
                      0x14,
                      {}},
        AttributeCase{"unknownAttribute", {}, {0x20, 0x01, 0x24, 0x01, 0x30, 0x09}, 0x14, {}},
        AttributeCase{"unknownInstance", {}, {0x20, 0x01, 0x24, 0x02, 0x30, 0x01}, 0x05, {}},
        AttributeCase{"unknownClass", {}, {0x20, 0x77, 0x24, 0x01, 0x30, 0x01}, 0x05, {}},
        AttributeCase{"identityMaxInstance",
                      routeTo("10.0.0.2"),
                      {0x20, 0x01, 0x24, 0x00, 0x30, 0x02},
                      0,
                      {3, 0}},
        AttributeCase{
            "identityMaxInstanceAttribute", {}, {0x20, 0x01, 0x24, 0x00, 0x30, 0x07}, 0, {102, 0}},
        AttributeCase{"securityState", {}, {0x20, 0x5E, 0x24, 0x01, 0x30, 0x01}, 0, {2}},
        AttributeCase{
            "securityAbsent", routeTo("10.0.0.2"), {0x20, 0x5E, 0x24, 0x01, 0x30, 0x01}, 0x05, {}},
        AttributeCase{
            "ethernetMaxInstance", kDriveRoute, {0x20, 0xF6, 0x24, 0x00, 0x30, 0x02}, 0, {2, 0}},
        AttributeCase{"ethernetFlagsDown",
                      kDriveRoute,
                      {0x20, 0xF6, 0x24, 0x01, 0x30, 0x02},
                      0,
                      {0, 0, 0, 0}},
        AttributeCase{"ethernetFlagsDefault",
                      kDriveRoute,
                      {0x20, 0xF6, 0x24, 0x02, 0x30, 0x02},
                      0,
                      {0x0F, 0, 0, 0}},
        AttributeCase{"ethernetMac",
                      kDriveRoute,
                      {0x20, 0xF6, 0x24, 0x02, 0x30, 0x03},
                      0,
                      {2, 0, 0, 0, 0, 9}},
        AttributeCase{"ethernetAbsentOnModule",
                      concat(routeTo("10.0.0.1"), {0x01, 0x02}),
                      {0x20, 0xF6, 0x24, 0x00, 0x30, 0x02},
                      0x05,
                      {}},
        AttributeCase{"tcpIpHostNameEmpty", {}, {0x20, 0xF5, 0x24, 0x01, 0x30, 0x06}, 0, {0, 0}},
        AttributeCase{"pathWithoutAttribute", {}, {0x20, 0x01, 0x24, 0x01}, 0x04, {}},
        AttributeCase{"pathWithoutInstance", {}, {0x20, 0x01}, 0x04, {}},
        AttributeCase{"truncatedSegment", {}, {0x20, 0x01, 0x24}, 0x04, {}},
        AttributeCase{
            "trailingSegment", {}, {0x20, 0x01, 0x24, 0x01, 0x30, 0x01, 0x30, 0x02}, 0x04, {}}),
    [](const auto& c) { return std::string(c.param.name); });

// The highest instance, 3, is the second 16-bit word, at bytes 2 and 3. The last word is the
// highest instance attribute: 7 on this device, where the bridge reports 102.
TEST_F(ModelTest, IdentityClassGetAttributesAllHasMaxInstanceAtOffsetTwo) {
    Answer a = ask(multi, 0x01, {0x20, 0x01, 0x24, 0x00});
    EXPECT_EQ(a.reply.data, (Bytes{1, 0, 3, 0, 3, 0, 7, 0, 7, 0}));
}

TEST_F(ModelTest, TcpIpInterfaceConfigurationHoldsTheDeviceAddress) {
    Answer a = ask(bridge, 0x0E, {0x20, 0xF5, 0x24, 0x01, 0x30, 0x05});
    // Stops here on a refusal, so the output shows the status rather than a mismatch of 22 bytes.
    ASSERT_EQ(a.reply.generalStatus, 0);
    // 10.0.0.1, 255.255.255.0, 10.0.0.1 as host-order u32, two empty name servers, no domain.
    EXPECT_EQ(a.reply.data,
              (Bytes{1, 0, 0, 10, 0, 255, 255, 255, 1, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// The Port object names every port of a device, the incoming one first (the entry port), with
// the TCP/IP Interface instance of a port on a network and the device's own place on each link.
struct PortCase {
    const char* name;
    // Always given in full; unlike in AttributeCase, an empty route has no default here.
    Bytes route;
    // Position in the Port object, not the port number: 0 is the class and 1 the port the request
    // came in by. The bridge's port 2 is therefore instance 1 when reached over the network.
    uint8_t instance;
    Bytes data;
};

class ModelPortTest : public ModelTest, public ::testing::WithParamInterface<PortCase> {};

TEST_P(ModelPortTest, GetAttributesAll) {
    const auto& c = GetParam();
    Answer a = ask(c.route, 0x01, {0x20, 0xF4, 0x24, c.instance});
    ASSERT_EQ(a.reply.generalStatus, 0);
    EXPECT_EQ(a.reply.data, c.data);
}

INSTANTIATE_TEST_SUITE_P(
    Ports, ModelPortTest,
    ::testing::Values(
        // Revision 2, two instances, max attributes 9 and 7, entry port 1, then type and
        // number of each: EtherNet/IP port 2 and backplane port 1.
        PortCase{"bridgeClass", routeTo("10.0.0.1"), 0, {2, 0, 2, 0, 2, 0, 9, 0, 7, 0,
                                                         1, 0, 4, 0, 2, 0, 1, 0, 1, 0}},
        PortCase{
            "bridgeIncoming", routeTo("10.0.0.1"), 1, {4,    0,    2,   0,   2,    0,  0x20, 0xF5,
                                                       0x24, 0x01, 1,   'A', 0x12, 8,  '1',  '0',
                                                       '.',  '0',  '.', '0', '.',  '1'}},
        PortCase{"bridgeBackplane",
                 routeTo("10.0.0.1"),
                 2,
                 {1, 0, 1, 0, 0, 0, 9, 'B', 'a', 'c', 'k', 'p', 'l', 'a', 'n', 'e', 0x01, 0x00}},
        PortCase{"moduleIncomingFromItsSlot",
                 concat(routeTo("10.0.0.1"), {0x01, 0x02}),
                 1,
                 {1, 0, 1, 0, 0, 0, 9, 'B', 'a', 'c', 'k', 'p', 'l', 'a', 'n', 'e', 0x01, 0x02}},
        PortCase{"moduleNetworkPort",
                 concat(routeTo("10.0.0.1"), {0x01, 0x03}),
                 2,
                 {4,  0,   2,   0,   2,   0,   0x20, 0xF5, 0x24, 0x01, 1,   'A', 0x12,
                  11, '1', '9', '2', '.', '1', '6',  '8',  '.',  '1',  '.', '1', 0}}),
    [](const auto& c) { return std::string(c.param.name); });

TEST_F(ModelTest, ABridgeModuleServesTheInterfaceOfItsNetworkPort) {
    // The request enters this module by its backplane port, yet the interface it reads is that of
    // the network port on the far side.
    Bytes module = concat(routeTo("10.0.0.1"), {0x01, 0x03});
    Answer a = ask(module, 0x0E, {0x20, 0xF5, 0x24, 0x01, 0x30, 0x05});
    ASSERT_EQ(a.reply.generalStatus, 0);
    // 192.168.1.1, 255.255.255.0, gateway 192.168.1.1, no name servers, no domain.
    EXPECT_EQ(a.reply.data, (Bytes{1,   1, 168, 192, 0, 255, 255, 255, 1, 1, 168,
                                   192, 0, 0,   0,   0, 0,   0,   0,   0, 0, 0}));
    // A module without a network port has no interface.
    EXPECT_EQ(
        ask(concat(routeTo("10.0.0.1"), {0x01, 0x02}), 0x0E, {0x20, 0xF5, 0x24, 0x01, 0x30, 0x05})
            .reply.generalStatus,
        0x05);
    // Instance 3 is one past the module's backplane and network ports, so it tests the upper
    // bound.
    EXPECT_EQ(ask(module, 0x0E, {0x20, 0xF4, 0x24, 0x03, 0x30, 0x01}).reply.generalStatus, 0x05);
}

TEST_F(ModelTest, UnsupportedServicesAndDataAreRefused) {
    // The path is a valid one that service 0x0E reads, so the refusal is due to the service alone.
    EXPECT_EQ(ask(bridge, 0x10, {0x20, 0x01, 0x24, 0x01, 0x30, 0x01}).reply.generalStatus, 0x08);
    // The same request without the extra byte succeeds; a read must refuse data it has no use for
    // with 0x15, too much data.
    EXPECT_EQ(ask(bridge, 0x0E, {0x20, 0x01, 0x24, 0x01, 0x30, 0x01}, {1}).reply.generalStatus,
              0x15);
    // The Connection Manager is there, as service 0x52 on this same path shows further down; it is
    // this service that it does not offer.
    EXPECT_EQ(ask(bridge, 0x4C, {0x20, 0x06, 0x24, 0x01}).reply.generalStatus, 0x08);
}

TEST_F(ModelTest, RoutesThroughBackplaneAndBridgeWithTheTimingOfEveryHop) {
    Answer a = ask(kDriveRoute, 0x0E, {0x20, 0x01, 0x24, 0x01, 0x30, 0x07});
    EXPECT_EQ(a.reply.data, (Bytes{5, 'D', 'r', 'i', 'v', 'e'}));
    // One figure covers the whole route, through the bridge and the module in slot 3 to the drive.
    EXPECT_EQ(a.timing.delayMs, 7u);
    // Ends one hop after the bridge, at the module in slot 2, so a backplane hop can be the target
    // as well as a way through.
    Answer io = ask(concat(bridge, {0x01, 0x02}), 0x0E, {0x20, 0x01, 0x24, 0x01, 0x30, 0x07});
    EXPECT_EQ(io.reply.data, (Bytes{2, 'I', 'O'}));
}

struct RouteFailureCase {
    const char* name;
    Bytes hops;  // after the bridge at 10.0.0.1
    uint8_t generalStatus;
    std::vector<uint16_t> extended;
};

// The bridge itself is reached in each case, so a broken route yields a reply with a status, never
// a missing answer.
class ModelRouteFailureTest : public ModelTest,
                              public ::testing::WithParamInterface<RouteFailureCase> {};

TEST_P(ModelRouteFailureTest, ReportsWhereTheRouteFails) {
    const auto& c = GetParam();
    Answer a = ask(concat(bridge, c.hops), 0x01, {0x20, 0x01, 0x24, 0x01});
    EXPECT_EQ(a.reply.generalStatus, c.generalStatus);
    // Compared in full, so an empty list also checks that no extended status is added.
    EXPECT_EQ(a.reply.additionalStatus, c.extended);
}

INSTANTIATE_TEST_SUITE_P(
    Routing, ModelRouteFailureTest,
    ::testing::Values(RouteFailureCase{"noSuchPort", {0x05, 0x01}, 0x01, {0x0311}},
                      RouteFailureCase{"emptySlot", {0x01, 0x01}, 0x01, {0x0312}},
                      RouteFailureCase{"ownSlot", {0x01, 0x00}, 0x01, {0x0318}},
                      RouteFailureCase{"noSuchAddress",
                                       {0x01, 0x03, 0x12, 7, '1', '.', '2', '.', '3', '.', '4', 0},
                                       0x01,
                                       {0x0312}},
                      RouteFailureCase{"truncatedSegment", {0x12, 9, '1'}, 0x01, {0x0315}},
                      RouteFailureCase{"notAPortSegment", {0x20, 0x01}, 0x01, {0x0315}},
                      RouteFailureCase{
                          "throughADeviceThatDoesNotRoute", {0x01, 0x02, 0x01, 0x00}, 0x08, {}}),
    [](const auto& c) { return std::string(c.param.name); });

// These give no Answer at all, not an error status: an unknown address, a route that opens with a
// backplane hop, and an empty route. No device is there to reply.
TEST_F(ModelTest, OriginatorReachesOnlyDevicesOfTheRootNetwork) {
    EXPECT_FALSE(send(routeTo("10.0.0.9"), 0x01, {0x20, 0x01, 0x24, 0x01}));
    EXPECT_FALSE(send({0x01, 0x00}, 0x01, {0x20, 0x01, 0x24, 0x01}));
    EXPECT_FALSE(send({}, 0x01, {0x20, 0x01, 0x24, 0x01}));
}

TEST_F(ModelTest, RequestRulesReplaceTheDeviceBehaviour) {
    // 0x65 is attribute 101. The rule supplies the whole error, including a second extended word,
    // 5, after 0x0318.
    Answer error = ask(multi, 0x0E, {0x20, 0x01, 0x24, 0x01, 0x30, 0x65});
    EXPECT_EQ(error.reply.generalStatus, 0x01);
    EXPECT_EQ(error.reply.additionalStatus, (std::vector<uint16_t>{0x0318, 5}));
    EXPECT_EQ(error.timing.delayMs, 0u);

    // Scripted silence is still an Answer with noReply set, so ask finds a value; an unreachable
    // device gives none.
    EXPECT_TRUE(ask(multi, 0x0E, {0x20, 0x01, 0x24, 0x02, 0x30, 0x01}).timing.noReply);

    // A late answer keeps its reply data next to the flag and the delay, so the caller can still
    // deliver it after 50 ms.
    Answer late = ask(multi, 0x01, {0x20, 0x01, 0x24, 0x03});
    EXPECT_TRUE(late.timing.late);
    EXPECT_EQ(late.timing.delayMs, 50u);
    EXPECT_EQ(late.reply.data[0], 2);

    // Instance 2 again, but read with service 0x01: the silence scripted for its attribute 1 under
    // service 0x0E must not spread to this request, which is merely delayed.
    Answer plain = ask(multi, 0x01, {0x20, 0x01, 0x24, 0x02});
    EXPECT_EQ(plain.timing.delayMs, 30u);
    EXPECT_FALSE(plain.timing.noReply);

    // A scripted reply stands in for the answer: here the vendor ID cut to its first byte.
    Answer cut = ask(multi, 0x0E, {0x20, 0x01, 0x24, 0x03, 0x30, 0x01});
    // The status stays 0 although the data is too short, so the length is the only sign that
    // something is wrong.
    EXPECT_EQ(cut.reply.generalStatus, 0x00);
    EXPECT_EQ(cut.reply.data, (Bytes{0x29}));
    EXPECT_EQ(cut.timing.delayMs, 5u);
}

// Unconnected Send to the bridge's Connection Manager: the embedded request travels the route.
Bytes unconnectedSend(const Bytes& embedded, const Bytes& route) {
    // Two timing bytes come first, then the size of the embedded request as 16 bits, low byte
    // first. The high byte is fixed at 0, so the request must stay under 256 bytes.
    Bytes data{0x0A, 0x05, static_cast<uint8_t>(embedded.size()), 0};
    data.insert(data.end(), embedded.begin(), embedded.end());
    // The pad keeps the route on an even offset and is not counted in the size above. The 8-byte
    // getName needs none.
    if (embedded.size() % 2 != 0) {
        data.push_back(0);
    }
    // Counted in 16-bit words, so the route must have an even length: {0x01, 0x02} gives 1. The
    // zero after it is a reserved byte.
    data.push_back(static_cast<uint8_t>(route.size() / 2));
    data.push_back(0);
    data.insert(data.end(), route.begin(), route.end());
    return data;
}

TEST_F(ModelTest, UnconnectedSendCarriesTheEmbeddedRequest) {
    // Service 0x0E, a path of three words, then identity instance 1, attribute 7.
    const Bytes getName{0x0E, 0x03, 0x20, 0x01, 0x24, 0x01, 0x30, 0x07};
    const Bytes cm{0x20, 0x06, 0x24, 0x01};
    Answer a = ask(bridge, 0x52, cm, unconnectedSend(getName, {0x01, 0x02}));
    // On success the reply is that of the module in slot 2, with the embedded service's 0x8E
    // rather than the 0xD2 of the carrying service.
    EXPECT_EQ(a.reply.service, 0x8E);
    EXPECT_EQ(a.reply.data, (Bytes{2, 'I', 'O'}));

    Answer failed = ask(bridge, 0x52, cm, unconnectedSend(getName, {0x01, 0x01}));
    // Slot 1 is empty, so the bridge answers for itself: 0xD2 is 0x52 with the reply bit set.
    EXPECT_EQ(failed.reply.service, 0xD2);
    EXPECT_EQ(failed.reply.generalStatus, 0x01);
    EXPECT_EQ(failed.reply.additionalStatus, (std::vector<uint16_t>{0x0312}));
    // One word of the route was left untravelled, followed by a reserved zero.
    EXPECT_EQ(failed.reply.data, (Bytes{1, 0}));

    Bytes truncated = unconnectedSend(getName, {0x01, 0x02});
    // The message now announces a route of one word but holds one byte of it, which must be
    // refused as 0x13, not enough data, instead of being read past its end.
    truncated.pop_back();
    EXPECT_EQ(ask(bridge, 0x52, cm, truncated).reply.generalStatus, 0x13);
    // A device that does not route does not offer the service.
    EXPECT_EQ(ask(multi, 0x52, cm, unconnectedSend(getName, {})).reply.generalStatus, 0x08);
}

}  // namespace
