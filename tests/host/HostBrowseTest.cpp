// The browse tree, targets and address records of the built-in plant, through the exports.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <set>

#include "HostCalls.h"

#ifdef _WIN32
#include <windows.h>
#endif

using namespace hostcalls;

namespace {

// The machine's name as its own system call gives it (Windows: the NetBIOS computer name).
std::string machineName() {
#ifdef _WIN32
    // Both branches start from a zeroed buffer, and a failed system call gives an empty string,
    // which the test using this name rejects before comparing.
    char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    // GetComputerNameA takes the buffer size, terminator included, and puts back the number of
    // characters without it, so the string built from name and length is exact.
    DWORD length = sizeof name;
    return GetComputerNameA(name, &length) ? std::string(name, length) : std::string();
#else
    char name[256] = {};
    // gethostname may leave a truncated name without a terminator. Holding back the last byte of
    // the zeroed buffer guarantees one.
    return gethostname(name, sizeof name - 1) == 0 ? std::string(name) : std::string();
#endif
}

// Fixture of every test here: it starts the library on the built-in configuration, asks it for the
// workstation's name and shuts it down again. Expected paths are built from that name, so the
// tests run on a machine of any name.
class PlantTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here makes GoogleTest skip the test body, while TearDown still runs.
        ASSERT_EQ(DTL_INIT_QMX_EX(0, DTL_MAX_DRIVERS, 0), DTL_SUCCESS);
        // The name comes from a browse of the root, so the library must be initialised first.
        ws = workstation();
        ASSERT_FALSE(ws.empty());
    }
    void TearDown() override { DTL_UNINIT(0); }

    std::string at(const std::string& below) const { return ws + "!SIM-1" + below; }

    // As a member it is constructed before SetUp, so DTL_TORVE_CONFIG is already unset when the
    // library initialises, and it outlives TearDown.
    ScopedConfig builtIn;
    std::string ws;
};

TEST_F(PlantTest, RootListsTheWorkstationNamedAfterTheMachine) {
    auto root = children("");
    ASSERT_EQ(root.status, DTL_SUCCESS);
    ASSERT_EQ(root.nodes.size(), 1u);
    const Node& n = root.nodes[0];
    EXPECT_EQ(n.type, DTL_NODE_TYPE_WORKSTATION);
    EXPECT_EQ(n.displayName, n.path);
    EXPECT_EQ(n.flags, DTL_NODE_HAS_CHILDREN);
    // The fixture's ws comes from the library itself, so only a name obtained independently can
    // show that the node is named after the machine. The library reports it in upper case, hence
    // the conversion.
    std::string upper = machineName();
    ASSERT_FALSE(upper.empty());
    for (char& c : upper) {
        // toupper is undefined for negative values, which a plain char may hold, so the character
        // goes through unsigned char first.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    EXPECT_EQ(n.path, upper);

    auto drivers = children(ws);
    ASSERT_EQ(drivers.status, DTL_SUCCESS);
    ASSERT_EQ(drivers.nodes.size(), 1u);
    EXPECT_EQ(drivers.nodes[0].path, ws + "!SIM-1");
    EXPECT_EQ(drivers.nodes[0].type, DTL_NODE_TYPE_DRIVER);
    EXPECT_EQ(drivers.nodes[0].displayName, "SIM-1");       // the alias, by default the name
    EXPECT_EQ(drivers.nodes[0].catalog, "Built-in plant");  // the network's name
    EXPECT_EQ(drivers.nodes[0].flags, DTL_NODE_HAS_CHILDREN);
}

TEST_F(PlantTest, DeviceNodesCarryTheirDescription) {
    auto devices = children(at(""));
    ASSERT_EQ(devices.status, DTL_SUCCESS);
    ASSERT_EQ(devices.nodes.size(), 9u);
    const Node& bridge = devices.nodes[0];
    EXPECT_EQ(bridge.path, at("\\10.10.0.5"));
    EXPECT_EQ(bridge.type, DTL_NODE_TYPE_DEVICE);
    EXPECT_EQ(bridge.displayName, "Line 1 Ethernet Bridge");
    EXPECT_EQ(bridge.address, "10.10.0.5");
    EXPECT_EQ(bridge.catalog, "TV-EB200");
    EXPECT_EQ(bridge.hardwareId, "04B7-000C-00A6");
    EXPECT_EQ(bridge.icon, "bridge");
    EXPECT_EQ(bridge.serialNumber, 0x40A10005u);
    EXPECT_EQ(bridge.flags, DTL_NODE_HAS_CHILDREN);
    for (const auto& n : devices.nodes) {
        // The copying helper turns a null text into an empty string; this flag is what still tells
        // the two apart.
        EXPECT_TRUE(n.allTextsPresent) << n.path;
    }
}

TEST_F(PlantTest, PortsLeadToModulesAndBridgedDevices) {
    auto ports = children(at("\\10.10.0.5"));
    ASSERT_EQ(ports.status, DTL_SUCCESS);
    ASSERT_EQ(ports.nodes.size(), 2u);
    EXPECT_EQ(ports.nodes[0].path, at("\\10.10.0.5\\A"));
    // Port A is the side the bridge was reached from. It is listed, but without the has-children
    // flag, so a walk that follows that flag does not turn back through it.
    EXPECT_EQ(ports.nodes[0].flags, DTL_NODE_INCOMING_PORT);
    EXPECT_EQ(ports.nodes[1].path, at("\\10.10.0.5\\Backplane"));
    EXPECT_EQ(ports.nodes[1].type, DTL_NODE_TYPE_PORT);
    EXPECT_EQ(ports.nodes[1].portLabel, "Backplane");
    EXPECT_EQ(ports.nodes[1].flags, DTL_NODE_HAS_CHILDREN);

    // A failed listing comes back without nodes, so the address comparison below would fail as
    // well.
    auto slots = children(at("\\10.10.0.5\\Backplane"));
    std::vector<std::string> addresses;
    for (const auto& n : slots.nodes) {
        addresses.push_back(n.address);
        EXPECT_EQ(n.portLabel, "Backplane");
    }
    // The bridge's own slot 1 is where it was reached from, not a child.
    EXPECT_EQ(addresses, (std::vector<std::string>{"0", "2", "3", "4", "6"}));

    // The module in slot 4 has a port A of its own, which leads on to a second network with its
    // own addresses.
    auto bridged = children(at("\\10.10.0.5\\Backplane\\4\\A"));
    ASSERT_EQ(bridged.status, DTL_SUCCESS);
    ASSERT_EQ(bridged.nodes.size(), 3u);
    EXPECT_EQ(bridged.nodes[0].path, at("\\10.10.0.5\\Backplane\\4\\A\\192.168.1.20"));
    EXPECT_EQ(children(at("\\10.10.0.5\\A")).nodes.size(), 0u);
}

// Reads identity instance 1 of the device at `path` and returns its serial number.
std::optional<uint32_t> serialOf(const std::string& path) {
    dtsa_type* d = dtsa(path);
    if (d == nullptr) {
        return std::nullopt;
    }
    // The request path starts with its length in 16-bit words: 2 words for the four bytes 20 01 24
    // 01, which select class 1, instance 1. Service 1 reads all attributes at once.
    Reply r = call(d, 0x01, {0x02, 0x20, 0x01, 0x24, 0x01});
    // Released before the reply is examined, so both returns below leave nothing behind.
    DTL_DestroyDtsa(d);
    // A request that was refused or timed out leaves data empty, so the length check catches it
    // whatever the status field holds. The serial number ends at byte 13, hence 14.
    if (r.status != DTL_SUCCESS || r.data.size() < 14) {
        return std::nullopt;
    }
    // Five 16-bit fields come first, so the serial number starts at byte 10, lowest byte first: 05
    // 00 A1 40 gives 0x40A10005.
    return static_cast<uint32_t>(r.data[10] | r.data[11] << 8 | r.data[12] << 16 |
                                 r.data[13] << 24);
}

TEST_F(PlantTest, EveryDeviceOfTheWalkAnswersWithItsOwnIdentity) {
    // Nodes still to be listed. Taking from the back makes the walk depth-first; it starts at the
    // driver node, which is therefore not in paths itself.
    std::vector<std::string> pending{at("")};
    std::set<uint32_t> oids;
    std::set<std::string> paths;
    size_t devices = 0;
    // The limit ends a walk whose paths keep growing, as they would if a bridge led back to where
    // it was reached from.
    while (!pending.empty() && paths.size() < 1000) {
        auto c = children(pending.back());
        pending.pop_back();
        ASSERT_EQ(c.status, DTL_SUCCESS);
        for (const auto& n : c.nodes) {
            // insert reports false for a value already present, so an object id or path that
            // occurs twice anywhere in the tree fails here.
            EXPECT_TRUE(oids.insert(n.oid).second) << n.path;
            EXPECT_TRUE(paths.insert(n.path).second) << n.path;
            if (n.type == DTL_NODE_TYPE_DEVICE) {
                ++devices;
                // An empty optional equals no number, so a device that cannot be reached or gives
                // too short a reply fails too.
                EXPECT_EQ(serialOf(n.path), n.serialNumber) << n.path;
            }
            if (n.flags & DTL_NODE_HAS_CHILDREN) {
                pending.push_back(n.path);
            }
        }
    }
    EXPECT_EQ(devices, 19u);
    uint32_t explored = 0;
    EXPECT_EQ(DTL_KELPO_EXPLORE_PATH(TORVAN_PATH_TYPE_BROWSE, at("").c_str(), 5000, &explored),
              DTL_SUCCESS);
    // The count leaves out the starting node, as paths does. Started from the root it grows by one
    // only, so the workstation node is not counted either.
    EXPECT_EQ(explored, paths.size());
    EXPECT_EQ(DTL_KELPO_EXPLORE_PATH(TORVAN_PATH_TYPE_BROWSE, "", 5000, &explored), DTL_SUCCESS);
    EXPECT_EQ(explored, paths.size() + 1);  // and the driver node itself
}

// A port segment with an extended link address, padded to even.
Bytes addressSegment(uint8_t port, const std::string& address) {
    Bytes b;
    // Bit 0x10 announces a length byte and a textual address; the low four bits hold the port,
    // which must be below 15 in this form. Port 2 gives 0x12, or 18 in decimal.
    b.push_back(static_cast<uint8_t>(0x10 | port));
    b.push_back(static_cast<uint8_t>(address.size()));
    for (char c : address) {
        b.push_back(static_cast<uint8_t>(c));
    }
    if (address.size() % 2 != 0) {
        b.push_back(0);
    }
    return b;
}

// The left operand is taken by value, so appending to kBridge leaves the constant unchanged.
Bytes operator+(Bytes a, const Bytes& b) {
    for (uint8_t x : b) {
        a.push_back(x);
    }
    return a;
}

// Writes a route as decimal CIP path text: SIM-1 with bytes 1, 3 gives "SIM-1! 1 3", and an empty
// route gives "SIM-1!".
std::string cipText(const std::string& driver, const Bytes& route) {
    std::string text = driver;
    text += '!';
    for (uint8_t b : route) {
        text += ' ';
        text += std::to_string(b);
    }
    return text;
}

struct RouteCase {
    // Becomes the last part of the test's name, so it must be unique within the suite and hold
    // only letters and digits.
    const char* name;
    std::string below;  // the browse path after "WS!SIM-1"
    Bytes route;
};

class PlantRouteTest : public PlantTest, public ::testing::WithParamInterface<RouteCase> {};

Bytes routeBytes(const dtsa_type* d) {
    return Bytes(d->route, d->route + d->routeByteCount);
}

// Reaches the same route three ways: through a target, straight from the browse path, and from CIP
// path text generated out of the expected bytes.
TEST_P(PlantRouteTest, BrowsePathsAndCipPathTextGiveTheRoute) {
    const auto& c = GetParam();
    // Starts at a value other than zero, so the check for 0 shows that the call wrote it.
    uint32_t error = 99;
    target* t = DTL_CreateTargetFromPathString(at(c.below).c_str(), &error, 1);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(error, 0u);
    char name[16];
    char server[64];
    ASSERT_EQ(DTL_GetTargetDrvrName_s(t, name, sizeof name), DTL_SUCCESS);
    EXPECT_STREQ(name, "SIM-1");
    ASSERT_EQ(DTL_GetTargetSrvrName_s(t, server, sizeof server), DTL_SUCCESS);
    EXPECT_EQ(server, ws);
    dtsa_type* fromTarget = DTL_CreateDtsaFromTarget(t, &error);
    ASSERT_NE(fromTarget, nullptr);
    EXPECT_EQ(fromTarget->kind, static_cast<uint32_t>(DTL_DTSA_KIND_CIP_ROUTE));
    EXPECT_EQ(routeBytes(fromTarget), c.route);

    dtsa_type* fromPath = dtsa(at(c.below));
    ASSERT_NE(fromPath, nullptr);
    EXPECT_EQ(routeBytes(fromPath), c.route);
    dtsa_type* fromText = dtsa(cipText("SIM-1", c.route));
    ASSERT_NE(fromText, nullptr);
    EXPECT_EQ(routeBytes(fromText), c.route);
    EXPECT_EQ(fromText->kind, static_cast<uint32_t>(DTL_DTSA_KIND_CIP_ROUTE));

    for (dtsa_type* d : {fromTarget, fromPath, fromText}) {
        EXPECT_EQ(DTL_DestroyDtsa(d), DTL_SUCCESS);
    }
    EXPECT_EQ(DTL_DestroyTarget(t), DTL_SUCCESS);
}

const Bytes kBridge = addressSegment(2, "10.10.0.5");

INSTANTIATE_TEST_SUITE_P(
    Routes, PlantRouteTest,
    ::testing::Values(RouteCase{"driver", "", {}},
                      RouteCase{"deviceAtOddLengthAddress", "\\10.10.0.5", kBridge},
                      RouteCase{"deviceAtEvenLengthAddress", "\\10.10.0.10",
                                addressSegment(2, "10.10.0.10")},
                      RouteCase{"portGivesItsDevice", "\\10.10.0.5\\Backplane", kBridge},
                      RouteCase{"moduleInSlot", "\\10.10.0.5\\Backplane\\3", kBridge + Bytes{1, 3}},
                      RouteCase{"throughBridgeModule", "\\10.10.0.5\\Backplane\\4\\A\\192.168.1.20",
                                kBridge + Bytes{1, 4} + addressSegment(2, "192.168.1.20")},
                      RouteCase{"adapterModule", "\\10.10.0.20\\Backplane\\2",
                                addressSegment(2, "10.10.0.20") + Bytes{1, 2}}),
    [](const auto& c) { return std::string(c.param.name); });

// Workstation and driver names as Windows paths take them: whatever their case. The nodes
// found keep the names' own spelling.
TEST_F(PlantTest, WorkstationAndDriverMatchWhateverTheirCase) {
    std::string lower = ws;
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // The last entry is CIP path text, where the driver's name must match in any case as well.
    for (const std::string& path : {lower + "!SIM-1\\10.10.0.5", lower + "!sim-1\\10.10.0.5",
                                    ws + "!Sim-1\\10.10.0.5", std::string("sim-1! 1 0")}) {
        SCOPED_TRACE(path);
        dtsa_type* d = dtsa(path);
        EXPECT_NE(d, nullptr);
        DTL_DestroyDtsa(d);
    }
    EXPECT_EQ(children(lower).status, DTL_SUCCESS);
    const auto devices = children(lower + "!sim-1");
    ASSERT_EQ(devices.status, DTL_SUCCESS);
    ASSERT_FALSE(devices.nodes.empty());
    // Asked for in lower case, yet the path returned has the library's own spelling.
    EXPECT_EQ(devices.nodes[0].path, at("\\10.10.0.5"));
    const auto ports = children(lower + "!sim-1\\10.10.0.5");
    ASSERT_EQ(ports.status, DTL_SUCCESS);
    EXPECT_FALSE(ports.nodes.empty());
    uint32_t found = 0;
    EXPECT_EQ(
        DTL_KELPO_EXPLORE_PATH(TORVAN_PATH_TYPE_BROWSE, (lower + "!sim-1").c_str(), 0, &found),
        DTL_SUCCESS);
    EXPECT_GT(found, 0u);
}

// A browse path without its workstation part is this workstation's: the workstation is named
// after the machine, so a path written on one machine names the same node on another. The
// nodes found carry their whole paths; CIP path text keeps its meaning.
TEST_F(PlantTest, PathsWithoutTheWorkstationAreThisWorkstations) {
    // With a backslash or nothing after the driver the text is a browse path; with "SIM-1!" it is
    // CIP path text, whose bytes are taken as written. The driver alone gives an empty route.
    for (const auto& [path, route] : {std::pair<std::string, Bytes>{"SIM-1\\10.10.0.5", kBridge},
                                      {"sim-1\\10.10.0.5\\Backplane\\3", kBridge + Bytes{1, 3}},
                                      {"SIM-1", Bytes{}},
                                      {"SIM-1! 1 3", Bytes{1, 3}}}) {
        SCOPED_TRACE(path);
        dtsa_type* d = dtsa(path);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(routeBytes(d), route);
        DTL_DestroyDtsa(d);
        uint32_t error = 99;
        target* t = DTL_CreateTargetFromPathString(path.c_str(), &error, 1);
        ASSERT_NE(t, nullptr);
        char server[64];
        ASSERT_EQ(DTL_GetTargetSrvrName_s(t, server, sizeof server), DTL_SUCCESS);
        // The path named no workstation, but the target still reports this one.
        EXPECT_EQ(server, ws);
        DTL_DestroyTarget(t);
    }
    const auto devices = children("sim-1");
    ASSERT_EQ(devices.status, DTL_SUCCESS);
    ASSERT_EQ(devices.nodes.size(), 9u);
    EXPECT_EQ(devices.nodes[0].path, at("\\10.10.0.5"));
    const auto slots = children("SIM-1\\10.10.0.5\\Backplane");
    ASSERT_EQ(slots.status, DTL_SUCCESS);
    ASSERT_FALSE(slots.nodes.empty());
    EXPECT_EQ(slots.nodes[0].path, at("\\10.10.0.5\\Backplane\\0"));
    uint32_t found = 0;
    EXPECT_EQ(DTL_KELPO_EXPLORE_PATH(TORVAN_PATH_TYPE_BROWSE, "SIM-1\\10.10.0.5", 0, &found),
              DTL_SUCCESS);
    EXPECT_GT(found, 0u);
    // The workstation's own name still lists the drivers.
    EXPECT_EQ(children(ws).nodes.size(), 1u);
}

struct BadPathCase {
    const char* name;
    std::string path;  // "@" stands for the workstation's name
    uint32_t error;
};

class PlantBadPathTest : public PlantTest, public ::testing::WithParamInterface<BadPathCase> {};

TEST_P(PlantBadPathTest, IsRefusedWithItsStatus) {
    std::string path = GetParam().path;
    // The cases are built without a fixture, so the workstation's name can only be filled in here,
    // once SetUp has obtained it.
    if (auto at = path.find('@'); at != std::string::npos) {
        path.replace(at, 1, ws);
    }
    uint32_t error = 0;
    EXPECT_EQ(DTL_CreateDtsaFromPathString(path.c_str(), &error, 1), nullptr);
    EXPECT_EQ(error, GetParam().error);
    // Reset so that the second check cannot pass on the value left by the first call.
    error = 0;
    EXPECT_EQ(DTL_CreateTargetFromPathString(path.c_str(), &error, 1), nullptr);
    EXPECT_EQ(error, GetParam().error);
}

// Well-formed paths that lead nowhere are unknown, while route text that is not a byte from 0 to
// 255 is an invalid argument. An empty workstation before "!" is not the same as leaving it out,
// and is refused. The last case puts DTL_MAX_PATH characters after an 8-character start, so it
// exceeds that length whatever the workstation's name.
INSTANTIATE_TEST_SUITE_P(
    Paths, PlantBadPathTest,
    ::testing::Values(
        BadPathCase{"empty", "", DTL_E_UNKNOWN_PATH},
        BadPathCase{"workstationOnly", "@", DTL_E_UNKNOWN_PATH},
        BadPathCase{"otherWorkstation", "ELSEWHERE!SIM-1\\10.10.0.5", DTL_E_UNKNOWN_PATH},
        BadPathCase{"unknownDriver", "@!SIM-9\\10.10.0.5", DTL_E_UNKNOWN_PATH},
        BadPathCase{"unknownDevice", "@!SIM-1\\10.99.0.1", DTL_E_UNKNOWN_PATH},
        BadPathCase{"unknownPort", "@!SIM-1\\10.10.0.5\\Z", DTL_E_UNKNOWN_PATH},
        BadPathCase{"unknownDriverInCipText", "SIM-9! 1 0", DTL_E_UNKNOWN_PATH},
        BadPathCase{"unknownDriverWithoutWorkstation", "SIM-9\\10.10.0.5", DTL_E_UNKNOWN_PATH},
        BadPathCase{"unknownDeviceWithoutWorkstation", "SIM-1\\10.99.0.1", DTL_E_UNKNOWN_PATH},
        BadPathCase{"addressAlone", "10.10.0.5", DTL_E_UNKNOWN_PATH},
        BadPathCase{"noDriverBeforeBackslash", "\\10.10.0.5", DTL_E_UNKNOWN_PATH},
        BadPathCase{"emptyWorkstation", "!SIM-1\\10.10.0.5", DTL_E_UNKNOWN_PATH},
        BadPathCase{"notANumber", "SIM-1! 18 x", DTL_E_INVALID_ARGUMENT},
        BadPathCase{"byteTooLarge", "SIM-1! 256", DTL_E_INVALID_ARGUMENT},
        BadPathCase{"negativeByte", "SIM-1! -1", DTL_E_INVALID_ARGUMENT},
        BadPathCase{"routeTooLong", cipText("SIM-1", Bytes(141, 1)), DTL_E_PATH_TOO_LONG},
        BadPathCase{"textTooLong", std::string("@!SIM-1\\").append(DTL_MAX_PATH, 'x'),
                    DTL_E_PATH_TOO_LONG}),
    [](const auto& c) { return std::string(c.param.name); });

TEST_F(PlantTest, DriverListDescribesTheDriver) {
    dtldriver_ex records[DTL_MAX_DRIVERS];
    // Filled with a nonzero pattern, so a field the library leaves unwritten shows up; the check
    // that reserved0 is 0 depends on this.
    std::memset(records, 0xAB, sizeof records);
    uint32_t count = 0;
    // Comes after the fill, which would overwrite anything stored in the records, and before the
    // listing that is to use this entry type.
    ASSERT_EQ(DTL_SetDriverListEntryType(records, DTL_DRIVER_ENTRY_TYPE_EX), DTL_SUCCESS);
    ASSERT_EQ(DTL_DRIVER_LIST_EX(records, &count, 5000), DTL_SUCCESS);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(records[0].type, DTL_DRIVER_TYPE_SIM);
    EXPECT_EQ(records[0].networkType, DTL_NETWORK_TYPE_ETHERNET_IP);
    EXPECT_EQ(records[0].driverId, 1);
    EXPECT_EQ(records[0].reserved0, 0);
    EXPECT_EQ(std::string(records[0].serverName), ws);
    EXPECT_STREQ(records[0].driverName, "SIM-1");
    EXPECT_STREQ(records[0].driverAlias, "SIM-1");
    EXPECT_EQ(DTL_SetDriverListEntryType(records, 1), DTL_E_INVALID_ARGUMENT);
}

}  // namespace
