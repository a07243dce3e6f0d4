// Reading a device's Port object and interface configuration: the labels its port nodes get
// from the names the device reports, and replies that do not add up.
#include <gtest/gtest.h>

#include "enip/PortObject.h"

using namespace dtl::enip;

namespace {

using Bytes = std::vector<uint8_t>;

PortInfo port(uint16_t instance, uint16_t number, std::string name) {
    PortInfo p;
    p.instance = instance;
    p.number = number;
    p.name = std::move(name);
    return p;
}

struct LabelCase {
    const char* name;
    std::vector<PortInfo> ports;
    std::vector<std::string> labels;
};

class PortLabelTest : public ::testing::TestWithParam<LabelCase> {};

TEST_P(PortLabelTest, NamesOfTheDeviceWhereTheyNameANode) {
    EXPECT_EQ(portLabels(GetParam().ports), GetParam().labels);
}

INSTANTIATE_TEST_SUITE_P(
    Labels, PortLabelTest,
    ::testing::Values(
        LabelCase{"ownNames", {port(1, 2, "Net A"), port(2, 1, "Chassis")}, {"Net A", "Chassis"}},
        LabelCase{"unnamedByConvention",
                  {port(1, 1, ""), port(2, 2, ""), port(3, 3, ""), port(4, 5, "")},
                  {"Backplane", "A", "B", "5"}},
        LabelCase{"namesThatCannotBeAPathPart",
                  {port(1, 2, "A\\B"), port(2, 3, "x!y"), port(3, 4, "tab\there"),
                   port(4, 5, std::string(65, 'n'))},
                  {"A", "B", "4", "5"}},
        // Two ports named alike are both named by convention; a convention label another
        // port already carries as its name gives way.
        LabelCase{"repeatedNames", {port(1, 2, "Eth"), port(2, 3, "Eth")}, {"A", "B"}},
        LabelCase{"conventionTaken", {port(1, 2, "B"), port(2, 3, "")}, {"B", "Port 3"}}),
    [](const auto& c) { return std::string(c.param.name); });

TEST(PortObjectTest, PortAttributesReadThroughTheirLengths) {
    // Type 4, number 2, link 20 F5 24 03, name "A", node address port 1 slot 4.
    Bytes all{4, 0, 2, 0, 2, 0, 0x20, 0xF5, 0x24, 0x03, 1, 'A', 0x01, 0x04};
    auto p = parsePortAttributes(2, all);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->instance, 2);
    EXPECT_EQ(p->type, 4);
    EXPECT_EQ(p->number, 2);
    EXPECT_EQ(p->tcpIpInstance, 3);
    EXPECT_EQ(p->name, "A");
    EXPECT_EQ(p->ownSlot, uint8_t{4});
    // Without the node address, and with a link object to something else.
    auto plain = parsePortAttributes(1, Bytes{1, 0, 1, 0, 2, 0, 0x20, 0x66, 0x24, 0x01, 0});
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->tcpIpInstance, 0);
    EXPECT_FALSE(plain->ownSlot);
    // A link object or a name longer than the reply.
    EXPECT_FALSE(parsePortAttributes(1, Bytes{4, 0, 2, 0, 9, 0, 0x20, 0xF5}));
    EXPECT_FALSE(parsePortAttributes(1, Bytes{4, 0, 2, 0, 0, 0, 5, 'A'}));
    EXPECT_FALSE(parseUint(Bytes{1}));
}

TEST(PortObjectTest, InterfaceConfigurationNeedsAContiguousMask) {
    Bytes config{1, 1, 168, 192, 0, 255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    auto n = parseInterfaceConfiguration(config);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->address, 0xC0A80101u);
    EXPECT_EQ(n->prefixLength(), 24u);
    EXPECT_TRUE(n->contains(0xC0A801FEu));
    EXPECT_FALSE(n->contains(0xC0A802FEu));
    Bytes holes = config;
    holes[6] = 0x00;  // 255.0.255.0
    EXPECT_FALSE(parseInterfaceConfiguration(holes));
    Bytes domainBeyondTheEnd = config;
    domainBeyondTheEnd[20] = 9;
    EXPECT_FALSE(parseInterfaceConfiguration(domainBeyondTheEnd));
}

}  // namespace
