// Loading network descriptions: the structure built, the defaults, and errors that name the
// file and the field.
#include <gtest/gtest.h>

#include "ModelTestNetwork.h"
#include "model/Network.h"

using namespace dtl::model;

namespace {

// Walks the loaded tree from the root link down to a module on a backplane, checking at each level
// the pointers back up, the routes and the values filled in by default.
TEST(DescriptionTest, BuildsLinksMembersRoutesAndPorts) {
    auto loaded = loadNetwork(modeltest::kNetwork, "unit.json");
    // Fatal on failure, because the next line dereferences the network; the loader's own error is
    // printed.
    ASSERT_TRUE(loaded.network) << loaded.error;
    const Network& n = *loaded.network;
    EXPECT_EQ(n.name, "unit");
    // Sizes are asserted before elements are indexed, so a wrong count ends the test and does not
    // read past the end.
    ASSERT_EQ(n.root->members.size(), 2u);
    const Device& bridge = *n.root->members[0].device;
    // A device's route is counted from the root link, so for a direct member it is just the hop to
    // its address.
    EXPECT_EQ(bridge.route, modeltest::routeTo("10.0.0.1"));
    EXPECT_EQ(bridge.name, "ABC");  // the product name when no name is given
    ASSERT_EQ(bridge.ports.size(), 2u);
    // Index 0 is the port through which the device is reached; its link is the one the device is a
    // member of, here the root.
    EXPECT_TRUE(bridge.ports[0].incoming);
    EXPECT_EQ(bridge.ports[0].label, "A");
    EXPECT_EQ(bridge.ports[0].link, n.root);
    const Link& chassis = *bridge.ports[1].link;
    EXPECT_EQ(chassis.slotCount, 4u);
    // The owner sits in its own slot; members come by slot.
    ASSERT_EQ(chassis.members.size(), 3u);
    EXPECT_EQ(chassis.members[0].device, &bridge);
    // The index in members is not the slot number: with slot 3 at index 2, a slot has to be looked
    // up, as the next test does with findSlot.
    EXPECT_EQ(chassis.members[2].slot, 3);
    const Device& module = *chassis.members[1].device;
    EXPECT_EQ(module.incomingPort().label, "Backplane");
    EXPECT_EQ(module.incomingPort().link, &chassis);
    EXPECT_TRUE(module.ethernetLinks.empty());  // not on a network: no default link
    EXPECT_TRUE(module.tcpIp.empty());
    // Routes build up hop by hop: the module's is the bridge's followed by two bytes for the step
    // across the backplane.
    EXPECT_EQ(module.route, modeltest::concat(bridge.route, {0x01, 0x02}));
    EXPECT_EQ(bridge.ethernetLinks.size(), 1u);  // on a network: one active link by default
    EXPECT_EQ(bridge.ethernetLinks[0].flags, 0x0Fu);
}

// Gives one bridge three kinds of outgoing port: a network with an address of its own, a network
// whose address must be worked out, and a backplane. Interfaces are numbered from 1 in port order,
// and a port's tcpIpInstance is that number, so its record is tcpIp[tcpIpInstance - 1].
TEST(DescriptionTest, EveryPortOnANetworkHasAnInterfaceHoldingItsDevices) {
    // Port 3 gives its address and no mask, port 4 a mask and no address, and port 1 leads to a
    // module whose own port has an address while its host name stands at the module.
    const char* json = R"({"devices": [
      {"address": "10.0.0.1", "identity": [{"vendorId": 1, "deviceType": 12, "productCode": 3,
        "revision": [1, 0], "serialNumber": 1, "productName": "Br"}],
       "ports": [
         {"number": 3, "label": "Net B", "address": "192.168.4.1", "network": {"devices": []}},
         {"number": 4, "label": "Net C", "tcpip": {"mask": "255.255.0.0"},
          "network": {"devices": [{"address": "172.16.9.9", "identity": [{"vendorId": 1,
            "deviceType": 2, "productCode": 3, "revision": [1, 0], "serialNumber": 2,
            "productName": "Dr"}]}]}},
         {"number": 1, "label": "Backplane", "backplane": {"modules": [
           {"slot": 2, "identity": [{"vendorId": 1, "deviceType": 12, "productCode": 4,
             "revision": [1, 0], "serialNumber": 3, "productName": "Mo"}],
            "tcpip": {"hostName": "mod"},
            "ports": [{"number": 2, "label": "A", "address": "10.9.0.1",
                       "network": {"devices": []}}]}]}}]}]})";
    auto loaded = loadNetwork(json, "ports.json");
    ASSERT_TRUE(loaded.network) << loaded.error;
    const Device& bridge = *loaded.network->root->members[0].device;
    // One for the incoming port and one each for Net B and Net C; the backplane port adds none.
    ASSERT_EQ(bridge.tcpIp.size(), 3u);
    EXPECT_EQ(bridge.ports[0].tcpIpInstance, 1);  // the incoming port: its own address
    EXPECT_EQ(bridge.tcpIp[0].ip, 0x0A000001u);
    EXPECT_EQ(bridge.ports[1].tcpIpInstance, 2);  // at the port's address, a /24
    EXPECT_EQ(bridge.tcpIp[1].ip, 0xC0A80401u);
    EXPECT_EQ(bridge.tcpIp[1].mask, 0xFFFFFF00u);
    // Placed nowhere on its network: the lowest address that no device there takes.
    EXPECT_EQ(bridge.tcpIp[2].ip, 0xAC100001u);
    EXPECT_EQ(bridge.tcpIp[2].mask, 0xFFFF0000u);
    // The worked-out address goes into the interface only; the port still shows that the
    // description gave it none.
    EXPECT_TRUE(bridge.ports[2].nodeAddress.empty());
    // Ports stay in the order of the JSON after the incoming one, not in order of number: port 1
    // was listed third and sits at index 3.
    EXPECT_EQ(bridge.ports[3].type(), portType::kBackplane);
    EXPECT_EQ(bridge.ports[3].tcpIpInstance, 0);
    // A module's own interface is that of its first port on a network.
    const Device& module = *bridge.ports[3].link->findSlot(2)->device;
    ASSERT_EQ(module.tcpIp.size(), 1u);
    EXPECT_EQ(module.tcpIp[0].ip, 0x0A090001u);
    EXPECT_EQ(module.tcpIp[0].hostName, "mod");
    // The module's incoming port is its backplane, so its port 2 comes at index 1 and the
    // interface belongs to that one.
    EXPECT_EQ(module.ports[1].tcpIpInstance, 1);
    EXPECT_EQ(module.ports[0].tcpIpInstance, 0);
}

// One broken description. The name becomes part of the test's name, so GoogleTest needs it unique
// and made of letters, digits or underscores.
struct BadCase {
    const char* name;
    const char* json;
    const char* message;  // expected part of the error
};

class DescriptionErrorTest : public ::testing::TestWithParam<BadCase> {};

// A refused description must leave no network, not even a partial one, and give an error that
// holds the file name, the field and the reason. For vendorTooBig the text must contain both
// "bad.json: " and "devices[0].identity[0].vendorId: expected a number from 0 to 65535".
TEST_P(DescriptionErrorTest, NamesFileAndField) {
    auto loaded = loadNetwork(GetParam().json, "bad.json");
    EXPECT_FALSE(loaded.network);
    EXPECT_NE(loaded.error.find("bad.json: "), std::string::npos) << loaded.error;
    // Searched for as a part, so a case may leave out the start of the path, as
    // slotBeyondBackplane does with "modules[0].slot".
    EXPECT_NE(loaded.error.find(GetParam().message), std::string::npos) << loaded.error;
}

#define ID \
    R"("identity": [{"vendorId": 1, "deviceType": 2, "productCode": 3, "revision": [1, 0], "serialNumber": 1, "productName": "X"}])"

// Several cases sit one step outside a limit: scanMs 60001 against 60000, security state 6 against
// 5, a product name of 4 x 64 = 256 characters against 255, slot 2 on a backplane whose 2 slots
// are 0 and 1. In duplicatePortNumber the clash is with the device's incoming port, which the
// description does not list. thirdDeviceAfterNestedOnes shows that the index in the path counts
// siblings and not the devices nested in between. Byte positions of control characters count from
// 1: in "Pr" followed by U+0085 it is 3.
INSTANTIATE_TEST_SUITE_P(
    Errors, DescriptionErrorTest,
    ::testing::Values(
        BadCase{"syntax", R"({"devices": [)", "parse error at line 1"},
        BadCase{"notAnObject", "[]", "expected an object"},
        BadCase{"numberOverflow", R"({"devices": [], "scanMs": 1E400})", "number overflow"},
        BadCase{"noDevices", "{}", "devices: missing"},
        // Of a key given twice the last counts; of unknown keys the first in sorted order is
        // named; a value is named by its position among siblings that hold values of their own.
        BadCase{"lastOfTwiceGivenKey", R"({"devices": [], "scanMs": 5, "scanMs": 60001})",
                "scanMs: expected a number from 0 to 60000"},
        BadCase{"unknownFieldsInSortedOrder", R"({"devices": [], "zeta": 1, "alpha": {}})",
                "alpha: unknown field"},
        BadCase{"fractionForANumber", R"({"devices": [], "scanMs": 1.5})",
                "scanMs: expected a number"},
        BadCase{"unknownTopField", R"({"devices": [], "devcies": 1})", "devcies: unknown field"},
        BadCase{"noIdentity", R"({"devices": [{"address": "10.0.0.1"}]})",
                "devices[0].identity: missing"},
        BadCase{"emptyIdentity", R"({"devices": [{"address": "10.0.0.1", "identity": []}]})",
                "devices[0].identity: a device needs at least one identity instance"},
        BadCase{"vendorTooBig",
                R"({"devices": [{"address": "10.0.0.1", "identity": [{"vendorId": 70000}]}]})",
                "devices[0].identity[0].vendorId: expected a number from 0 to 65535"},
        BadCase{"badHexNumber",
                R"({"devices": [{"address": "10.0.0.1", "identity": [{"vendorId": "0xZZ"}]}]})",
                "devices[0].identity[0].vendorId: expected a number"},
        BadCase{"negativeNumber",
                R"({"devices": [{"address": "10.0.0.1", "identity": [{"vendorId": -1}]}]})",
                "vendorId: expected a number"},
        BadCase{"badAddress", R"({"devices": [{"address": "10.0.0.256", )" ID "}]}",
                "devices[0].address: expected a dotted IPv4 address"},
        BadCase{"leadingZeroAddress", R"({"devices": [{"address": "10.0.0.01", )" ID "}]}",
                "devices[0].address: expected a dotted IPv4 address"},
        BadCase{"thirdDeviceAfterNestedOnes",
                R"({"devices": [{"address": "10.0.0.1", )" ID R"(, "ports": [{"number": 1,
                "label": "Backplane", "backplane": {"modules": [{"slot": 1, )" ID R"(}]}}]},
                {"address": "10.0.0.2", )" ID R"(}, {"address": "10.0.0.3", "identity": [
                {"vendorId": 1, "deviceType": 2, "productCode": 3, "revision": [1, 0],
                "serialNumber": 1, "productName": "X"}, {"vendorId": 70000}]}]})",
                "devices[2].identity[1].vendorId: expected a number from 0 to 65535"},
        BadCase{"duplicateAddress",
                R"({"devices": [{"address": "10.0.0.1", )" ID R"(}, {"address": "10.0.0.1", )" ID
                "}]}",
                "devices[1].address: address 10.0.0.1 is already taken"},
        BadCase{"slotOnNetwork", R"({"devices": [{"slot": 1, )" ID "}]}",
                "devices[0].slot: unknown field"},
        BadCase{"duplicateSlot",
                R"({"devices": [{"address": "10.0.0.1", )" ID R"(, "ports": [{"number": 1,
                "label": "Backplane", "slot": 0, "backplane": {"modules": [{"slot": 0, )" ID
                "}]}}]}]}",
                "devices[0].ports[0].backplane.modules[0].slot: slot 0 is already taken"},
        BadCase{"slotBeyondBackplane",
                R"({"devices": [{"address": "10.0.0.1", )" ID R"(, "ports": [{"number": 1,
                "label": "Backplane", "backplane": {"slots": 2, "modules": [{"slot": 2, )" ID
                "}]}}]}]}",
                "modules[0].slot: slot beyond the backplane's 2 slots"},
        BadCase{"duplicatePortNumber",
                R"({"devices": [{"address": "10.0.0.1", )" ID
                R"(, "ports": [{"number": 2, "label": "B"}]}]})",
                "devices[0].ports[0].number: the device already has port 2"},
        BadCase{"labelWithBackslash",
                R"({"devices": [{"address": "10.0.0.1", )" ID
                R"(, "ports": [{"number": 3, "label": "B\\C"}]}]})",
                "devices[0].ports[0].label: expected 1 to 16 characters"},
        BadCase{"portZero",
                R"({"devices": [{"address": "10.0.0.1", )" ID
                R"(, "ports": [{"number": 0, "label": "B"}]}]})",
                "ports[0].number: expected a port number from 1 to 14"},
        BadCase{"backplaneAndNetwork",
                R"({"devices": [{"address": "10.0.0.1", )" ID
                R"(, "ports": [{"number": 3, "label": "B", "backplane": {"modules": []},
                "network": {"devices": []}}]}]})",
                "devices[0].ports[0]: a port leads to a backplane or a network, not both"},
        BadCase{"errorWithoutStatus",
                R"({"devices": [{"address": "10.0.0.1", )" ID
                R"(, "behaviour": {"error": {"status": 0}}}]})",
                "devices[0].behaviour.error.status: an error needs a general status"},
        BadCase{"misspeltBehaviour",
                R"({"devices": [{"address": "10.0.0.1", )" ID R"(, "behaviour": {"delay": 5}}]})",
                "devices[0].behaviour.delay: unknown field"},
        BadCase{"badRequestPath",
                R"({"devices": [{"address": "10.0.0.1", )" ID
                R"(, "requests": [{"service": 14, "path": "20 1G"}]}]})",
                "devices[0].requests[0].path: expected hexadecimal bytes"},
        BadCase{"replyWithError",
                R"({"devices": [{"address": "10.0.0.1", )" ID
                R"(, "requests": [{"service": 1, "path": "20 01 24 01", "reply": "01",
                "error": {"status": 8}}]}]})",
                "devices[0].requests[0].reply: a reply and an error exclude each other"},
        BadCase{"badReplyBytes",
                R"({"devices": [{"address": "10.0.0.1", )" ID
                R"(, "requests": [{"service": 1, "path": "20 01 24 01", "reply": "01 100"}]}]})",
                "devices[0].requests[0].reply: expected at most 500 hexadecimal bytes"},
        BadCase{"delayTooLong",
                R"({"devices": [{"address": "10.0.0.1", )" ID
                R"(, "behaviour": {"delayMs": 600001}}]})",
                "devices[0].behaviour.delayMs: expected a number from 0 to 600000"},
        BadCase{"negativeChildrenStatus", R"({"devices": [], "childrenStatuses": [24, -1]})",
                "childrenStatuses[1]: expected a number"},
        BadCase{"securityStateOutOfRange",
                R"({"devices": [{"address": "10.0.0.1", )" ID R"(, "security": {"state": 6}}]})",
                "devices[0].security.state: expected a number from 0 to 5"},
        BadCase{"productNameTooLong",
                R"({"devices": [{"address": "10.0.0.1", "identity": [{"vendorId": 1,
                "deviceType": 2, "productCode": 3, "revision": [1, 0], "serialNumber": 1,
                "productName": ")"
                "0123456789012345678901234567890123456789012345678901234567890123"
                "0123456789012345678901234567890123456789012345678901234567890123"
                "0123456789012345678901234567890123456789012345678901234567890123"
                "0123456789012345678901234567890123456789012345678901234567890123"
                R"("}]}]})",
                "devices[0].identity[0].productName: longer than 255 characters"},
        BadCase{"deviceOutsideItsBridgesNetwork",
                R"({"devices": [{"address": "10.0.0.1", )" ID
                R"(, "ports": [{"number": 3, "label": "B", "address": "192.168.1.1",
                "network": {"devices": [{"address": "192.168.2.7", )" ID "}]}}]}]}",
                "devices[0].ports[0].network: 192.168.2.7 is outside the port's network "
                "192.168.1.0/24"},
        BadCase{"interfaceAddressOtherThanThePorts",
                R"({"devices": [{"address": "10.0.0.1", )" ID
                R"(, "ports": [{"number": 3, "label": "B", "address": "192.168.1.1",
                "tcpip": {"ip": "192.168.1.2"}, "network": {"devices": []}}]}]})",
                "devices[0].ports[0].tcpip.ip: differs from the port's address 192.168.1.1"},
        BadCase{"interfaceWithoutNetwork",
                R"({"devices": [{"address": "10.0.0.1", )" ID
                R"(, "ports": [{"number": 3, "label": "B", "tcpip": {}}]}]})",
                "devices[0].ports[0]: \"slot\" goes with \"backplane\""},
        BadCase{"notAMask",
                R"({"devices": [{"address": "10.0.0.1", )" ID
                R"(, "ports": [{"number": 3, "label": "B", "tcpip": {"mask": "255.0.255.0"},
                "network": {"devices": []}}]}]})",
                "devices[0].ports[0].tcpip.mask: expected a network mask"},
        BadCase{"moduleInterfaceTwice",
                R"({"devices": [{"address": "10.0.0.1", )" ID
                R"(, "ports": [{"number": 1, "label": "Backplane", "backplane": {"modules": [
                {"slot": 1, )" ID R"(, "tcpip": {}, "ports": [{"number": 2, "label": "A",
                "tcpip": {}, "network": {"devices": []}}]}]}}]}]})",
                "modules[0].ports[0].tcpip: the module's interface is given at the module"},
        // Names and labels end up in C strings and on terminals: no NUL, no control character.
        BadCase{"nulInName",
                R"({"devices": [{"address": "10.0.0.1", "name": "Pump\u0000X", )" ID "}]}",
                "devices[0].name: holds the control character U+0000 at byte 5"},
        BadCase{"escapeInNetworkName", R"({"name": "\u001b[2J", "devices": []})",
                "name: holds the control character U+001B at byte 1"},
        BadCase{"tabInPortLabel",
                R"({"devices": [{"address": "10.0.0.1", )" ID
                R"(, "ports": [{"number": 1, "label": "Back\tplane"}]}]})",
                "devices[0].ports[0].label: holds the control character U+0009"},
        BadCase{"deleteInCatalog",
                R"({"devices": [{"address": "10.0.0.1", "catalog": "TV\u007f", )" ID "}]}",
                "devices[0].catalog: holds the control character U+007F at byte 3"},
        BadCase{
            "c1ControlInProductName",
            R"({"devices": [{"address": "10.0.0.1", "identity": [{"vendorId": 1,
                "deviceType": 2, "productCode": 3, "revision": [1, 0], "serialNumber": 1,
                "productName": "Pr\u0085oduct"}]}]})",
            "devices[0].identity[0].productName: holds the control character U+0085 at byte 3"}),
    [](const auto& c) { return std::string(c.param.name); });

#undef ID

// Ten devices nested one behind another, each reached by a 15-character address. The characters
// alone come to 10 x 15 = 150 bytes, over the limit of 140. With two leading bytes and one of
// padding a hop takes 18 bytes, so 7 hops (126) still fit and the eighth (144) does not.
TEST(DescriptionTest, RefusesARouteLongerThanAnAddressRecordHolds) {
    // Each level: a bridge at a 15-character address behind the previous one's port 2.
    std::string identity =
        R"("identity": [{"vendorId": 1, "deviceType": 12, "productCode": 3, "revision": [1, 0],
        "serialNumber": 1, "productName": "Br"}])";
    // The innermost device, a leaf without ports; the text is built from the inside out.
    std::string nested = R"({"address": "192.168.100.200", )" + identity + "}";
    // Nine wraps around the leaf make ten devices.
    for (int level = 0; level < 9; ++level) {
        // The same address on each level is no duplicate, because every bridge's port opens a
        // network of its own and addresses clash only within one.
        nested = R"({"address": "192.168.100.200", )" + identity +
                 R"(, "ports": [{"number": 3, "label": "B", "network": {"devices": [)" + nested +
                 "]}}]}";
    }
    auto loaded = loadNetwork(R"({"devices": [)" + nested + "]}", "deep.json");
    EXPECT_FALSE(loaded.network);
    // Checks the reason too: a refusal for some other mistake in the generated text would
    // otherwise pass.
    EXPECT_NE(loaded.error.find("its route is longer than 140 bytes"), std::string::npos)
        << loaded.error;
}

}  // namespace
