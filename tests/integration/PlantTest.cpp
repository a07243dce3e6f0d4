// The built-in plant through the wrapper and the real host library: the browse tree, CIP paths,
// identity bags, topology, and a composed path queried directly.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <variant>

#include "HostNetworks.h"

namespace VeskWrapper {
namespace {

using testing::devicePath;
using testing::workstation;

// Drives the process-wide provider against the built-in plant and compares what browsing, property
// queries and path composition return. The initialiser registers the network configuration before
// the tests run, and the test framework then owns the environment object. Tests turn a driver and
// device name into a browse path with devicePath, which itself browses for the workstation, and
// pass it to the provider. Results start at 77, so a status of 0 shows that the call wrote it.
const auto* environment = ::testing::AddGlobalTestEnvironment(new testing::TestNetworks);

// Every node below `path`, depth first, by browse path.
std::map<std::u16string, SNodeInfo> walk(BrowseProvider& provider, const std::u16string& path) {
    // Keyed by path, so the tests can look a node up without depending on the order of the browse.
    std::map<std::u16string, SNodeInfo> nodes;
    // A std::function, because the lambda has to call itself by name.
    std::function<void(const std::u16string&, int)> visit = [&](const std::u16string& at,
                                                                int depth) {
        // Local to one visit: the nested visits in the loop cannot overwrite the status checked
        // after it.
        uint32_t result = 77;
        for (auto& child : provider.GetChildren(at, 1000, result)) {
            const std::u16string childPath = child.Path.value_or(u"");
            // Read before the node is moved into the map. The depth limit ends the walk even if
            // the tree should loop back on itself.
            const bool descend = child.HasChildren && depth < 16;
            nodes.emplace(childPath, std::move(child));
            if (descend) {
                visit(childPath, depth + 1);
            }
        }
        EXPECT_EQ(result, 0u) << ToUtf8(at);
    };
    // The starting node is not in the map itself, just what lies below it.
    visit(path, 0);
    return nodes;
}

TEST(Plant, TreeHasDriversDevicesModulesAndTheirCipPaths) {
    auto& provider = BrowseProvider::Instance();
    const std::u16string ws = workstation(provider);
    uint32_t result = 77;
    std::vector<std::u16string> drivers;
    for (const auto& node : provider.GetChildren(ws, 1000, result)) {
        drivers.push_back(node.Name.value_or(u""));
    }
    // The comparison covers the order of the drivers as well as their names.
    EXPECT_EQ(drivers, (std::vector<std::u16string>{u"SIM-1", u"MSG-1", u"BRW-1", u"RST-1"}));

    const auto nodes = walk(provider, ws + u"!SIM-1");
    const auto& bridge = nodes.at(ws + u"!SIM-1\\10.10.0.5");
    EXPECT_EQ(bridge.Name, u"10.10.0.5");
    EXPECT_EQ(bridge.CIPPath, u"SIM-1! 18 9 49 48 46 49 48 46 48 46 53 0");
    EXPECT_TRUE(bridge.HasChildren);
    const auto& module = nodes.at(ws + u"!SIM-1\\10.10.0.5\\Backplane\\3");
    // The module's path is the bridge's path with one more hop: port 1, slot 3.
    EXPECT_EQ(module.CIPPath, u"SIM-1! 18 9 49 48 46 49 48 46 48 46 53 0 1 3");
    EXPECT_TRUE(nodes.contains(ws + u"!SIM-1\\10.10.0.5\\Backplane\\4\\A\\192.168.1.20"));
    for (const auto& [path, node] : nodes) {
        // The first operand guards the dereference, so a node without a CIP path fails the check
        // instead of being read.
        EXPECT_TRUE(node.CIPPath && node.CIPPath->starts_with(u"SIM-1!")) << ToUtf8(path);
    }
}

// The type must match the stored alternative exactly: EIPSOState is an int32_t for the gateway
// below but an int16_t for the mixer, and asking for the wrong one fails.
template <typename T>
T value(const PropertyBag& bag, std::u16string_view key) {
    const PropertyValue* found = bag.Find(key);
    EXPECT_NE(found, nullptr) << ToUtf8(key);
    EXPECT_TRUE(found && std::holds_alternative<T>(*found)) << ToUtf8(key);
    // The expectations above do not stop the test, so the pointer and type are tested again; a
    // failed lookup yields T{}.
    return found && std::holds_alternative<T>(*found) ? std::get<T>(*found) : T{};
}

TEST(Plant, IdentityBagsCarryTheDescriptionsValuesAndTypedDefaults) {
    auto& provider = BrowseProvider::Instance();
    uint32_t result = 77;
    const auto gateway =
        provider.GetAllProperties(devicePath(provider, u"SIM-1", u"10.10.0.30"), 1, result);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(gateway.size(), 13u);
    EXPECT_EQ(value<uint32_t>(gateway, u"VendorID"), 1207u);
    EXPECT_EQ(value<uint32_t>(gateway, u"ProductCode"), 140u);
    EXPECT_EQ(value<std::u16string>(gateway, u"DisplayName"), u"TV SG-4 Secure Gateway");
    EXPECT_EQ(value<int32_t>(gateway, u"EIPSOState"), 2);  // security object configured
    EXPECT_EQ(value<int32_t>(gateway, u"NVSInfo"), 2);     // component 1: not asked

    const auto mixer =
        provider.GetAllProperties(devicePath(provider, u"SIM-1", u"10.10.0.31"), 0, result);
    EXPECT_EQ(value<std::u16string>(mixer, u"DeviceStatus"), u"Major Recoverable Fault");
    EXPECT_EQ(value<int16_t>(mixer, u"EIPSOState"), 0);  // no security object

    // The scanner refuses its hardware revision: both halves take the signed 32-bit default.
    const auto scanner =
        provider.GetAllProperties(devicePath(provider, u"SIM-1", u"10.10.0.32"), 1, result);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(value<int32_t>(scanner, u"HwMajor"), 1);
    EXPECT_EQ(value<int32_t>(scanner, u"HwMinor"), 1);
}

TEST(Plant, TopologyOfComponentsAndEthernetLinks) {
    auto& provider = BrowseProvider::Instance();
    EXPECT_EQ(provider.NumberOfSubComponents(devicePath(provider, u"SIM-1", u"10.10.0.40")), 4);
    EXPECT_EQ(provider.NumberOfSubComponents(devicePath(provider, u"SIM-1", u"10.10.0.10")), 1);
    uint32_t result = 77;
    EXPECT_TRUE(provider.HasAtLeastTwoActiveEthernetPorts(
        devicePath(provider, u"SIM-1", u"10.10.0.20"), result));
    EXPECT_FALSE(provider.HasAtLeastTwoActiveEthernetPorts(
        devicePath(provider, u"SIM-1", u"10.10.0.21"), result));
    // Neither call wrote a status, so the starting 77 is still there.
    EXPECT_EQ(result, 77u);
    EXPECT_EQ(provider.NumberOfSubComponents(devicePath(provider, u"SIM-1", u"10.99.0.1")), 0);
}

// Queries one module by two routes, a composed CIP path and a browse path, and expects the same
// bag.
TEST(Plant, ComposedPathReachesTheModuleItNames) {
    auto& provider = BrowseProvider::Instance();
    const std::u16string bridge =
        provider.ConvertOstrelPathToCIPPath(devicePath(provider, u"SIM-1", u"10.10.0.5"));
    const auto candidates = BrowseProvider::ConcatenateRelativeCIPPath(bridge, u"1,3");
    // Ends the test on an empty list, which the next line could not index.
    ASSERT_FALSE(candidates.empty());
    EXPECT_EQ(candidates[0], bridge + u" 1 3");
    uint32_t result = 77;
    const auto composed = provider.GetAllProperties(candidates[0], 1, result);
    const auto browsed = provider.GetAllProperties(
        devicePath(provider, u"SIM-1", u"10.10.0.5\\Backplane\\3"), 1, result);
    EXPECT_EQ(result, 0u);
    // Without this check, two queries that both came back empty would compare equal.
    EXPECT_FALSE(composed.empty());
    EXPECT_EQ(composed, browsed);
}

TEST(Plant, DriverListNamesTheConfiguredDrivers) {
    const auto drivers = BrowseProvider::Instance().GetDriverList();
    // Must hold before the fixed indexes 0 and 3 are used.
    ASSERT_EQ(drivers.size(), 4u);
    EXPECT_EQ(drivers[0].DriverName, u"SIM-1");
    EXPECT_EQ(drivers[3].DriverName, u"RST-1");
}

}  // namespace
}  // namespace VeskWrapper
