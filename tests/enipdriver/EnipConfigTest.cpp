// The ENIP driver's configuration fields and the routes of its browse paths.
#include <gtest/gtest.h>

#include <algorithm>

#include "EnipTestSupport.h"
#include "enip/OpenFileLimit.h"
#include "enip/RouteText.h"

using namespace eniptest;

namespace {

// Checks, mostly with tables of parameters, how JSON driver entries become a configuration and how
// browse paths become CIP route bytes. Good entries are compared value by value, while bad ones
// must throw an error whose message opens with the offending field. The route tables work on path
// text alone, and their expected bytes are built by the small helpers bytesOf and join from port,
// length and address text. The last two tests make a driver and look at the node it shows for
// itself with and without hosts.
struct Range {
    uint32_t first;
    uint32_t last;
};

// The ranges stand in the order of the JSON list, one for an entry, with both ends inclusive and
// the first octet in the high byte. A /24 thus gives 0x7F0A0000 to 0x7F0A00FF, 256 addresses with
// the network and broadcast ones counted in.
struct GoodHosts {
    const char* hosts;
    std::vector<Range> ranges;
};

class GoodHostsTest : public ::testing::TestWithParam<GoodHosts> {};

TEST_P(GoodHostsTest, ReadsTheRanges) {
    auto config = readConfig(std::string(R"({"hosts": )") + GetParam().hosts + "}");
    // Must stop the test on a mismatch, as the loop indexes the expected ranges by the
    // configuration's count.
    ASSERT_EQ(config.hosts.size(), GetParam().ranges.size());
    for (size_t i = 0; i < config.hosts.size(); ++i) {
        EXPECT_EQ(config.hosts[i].first, GetParam().ranges[i].first) << i;
        EXPECT_EQ(config.hosts[i].last, GetParam().ranges[i].last) << i;
    }
}

// Neighbouring addresses stay two ranges rather than being merged, and an object with only an
// address reads like the plain string. The two /17 blocks hold 32768 addresses each, together
// 65536, the same as the single /16: the largest total accepted, as the refused entries below
// show.
INSTANTIATE_TEST_SUITE_P(
    Hosts, GoodHostsTest,
    ::testing::Values(GoodHosts{R"([])", {}},
                      GoodHosts{R"(["127.10.0.10"])", {{0x7F0A000A, 0x7F0A000A}}},
                      GoodHosts{R"(["127.10.0.0/24"])", {{0x7F0A0000, 0x7F0A00FF}}},
                      GoodHosts{R"(["127.10.0.5/32"])", {{0x7F0A0005, 0x7F0A0005}}},
                      GoodHosts{R"(["127.10.0.0/16"])", {{0x7F0A0000, 0x7F0AFFFF}}},
                      GoodHosts{R"(["127.10.0.0/17", "127.11.0.0/17"])",
                                {{0x7F0A0000, 0x7F0A7FFF}, {0x7F0B0000, 0x7F0B7FFF}}},
                      GoodHosts{R"([{"address": "127.10.0.5"}, "127.10.0.6"])",
                                {{0x7F0A0005, 0x7F0A0005}, {0x7F0A0006, 0x7F0A0006}}}));

// The JSON text is held as a bare pointer, so whatever it points into must outlive the test run.
struct BadEntry {
    const char* entry;
    const char* field;  // what the message starts with
};

class BadEntryTest : public ::testing::TestWithParam<BadEntry> {};

TEST_P(BadEntryTest, IsRefusedNamingTheField) {
    try {
        readConfig(GetParam().entry);
        // Reached only when nothing was thrown; without it an accepted entry would pass unnoticed.
        ADD_FAILURE() << "accepted " << GetParam().entry;
    } catch (const model::JsonError& e) {
        // rfind with position 0 can match only at the start, so this is a prefix test: the field
        // must open the message, and the wording after it is free.
        EXPECT_EQ(std::string(e.what()).rfind(GetParam().field, 0), 0u)
            << GetParam().entry << " -> " << e.what();
    }
}

// Seven hops to 15-character addresses and one device more: beyond 140 route bytes.
const std::string kDeepKey = [] {
    // A key names ports and links in turn and ends on a port, so it starts with a port and each
    // round adds one link and the next port.
    std::string key = "A";
    for (int i = 0; i < 7; ++i) {
        // Four backslashes in the source are two in the string, which the JSON parser then reads
        // as the one separator.
        key += "\\\\192.168.100.100\\\\A";
    }
    return key;
}();
// By the encoding of the route cases below, the host takes 12 bytes, seven hops 18 each (port,
// length, 15 characters, a pad) and the last device 14: 12 + 126 + 14 = 152. Without that device
// the 138 bytes would still fit. It is a named constant because its table row keeps only the
// c_str() pointer.
const std::string kTooDeep =
    R"({"hosts": [{"address": "127.10.0.5", "behind": {")" + kDeepKey + R"(": ["192.168.1.1"]}}]})";

// The host limit counts addresses over the whole list, so the error names the entry that passes
// it: after two /17 blocks even a /32 fails, as hosts[2]. A block must start on its own boundary,
// and octets take no leading zero. Keys under "behind" must end on a port, not a slot; ports 0 and
// 15 are refused, 15 being the CIP mark for an extended port number. Numeric fields are tried just
// outside their limits, such as 9 and 60001 for discoveryMs.
INSTANTIATE_TEST_SUITE_P(
    Entries, BadEntryTest,
    ::testing::Values(
        BadEntry{R"({"hosts": "127.10.0.5"})", "hosts: "},
        BadEntry{R"({"hosts": [42]})", "hosts[0]: "},
        BadEntry{R"({"hosts": ["127.10.0"]})", "hosts[0]: "},
        BadEntry{R"({"hosts": ["127.010.0.1"]})", "hosts[0]: "},
        BadEntry{R"({"hosts": ["300.1.1.1"]})", "hosts[0]: "},
        BadEntry{R"({"hosts": ["127.10.0.0/15"]})", "hosts[0]: "},
        BadEntry{R"({"hosts": ["127.10.0.0/33"]})", "hosts[0]: "},
        BadEntry{R"({"hosts": ["127.10.0.0/"]})", "hosts[0]: "},
        BadEntry{R"({"hosts": ["127.10.0.0/2x"]})", "hosts[0]: "},
        BadEntry{R"({"hosts": ["127.10.0.1/24"]})", "hosts[0]: "},
        BadEntry{R"({"hosts": ["127.10.0.0/16", "127.11.0.1"]})", "hosts[1]: "},
        BadEntry{R"({"hosts": ["127.10.0.0/17", "127.11.0.0/17", "127.12.0.0/32"]})", "hosts[2]: "},
        BadEntry{R"({"hosts": [{"address": "127.10.0.5", "slot": 3}]})", "hosts[0].slot: "},
        BadEntry{R"({"hosts": [{"behind": {}}]})", "hosts[0].address: "},
        BadEntry{R"({"hosts": [{"address": "127.10.0.0/24"}]})", "hosts[0].address: "},
        BadEntry{R"({"hosts": [{"address": "127.10.0.5"}, {"address": "127.10.0.5"}]})",
                 "hosts[1]: "},
        BadEntry{R"({"hosts": [{"address": "127.10.0.5", "behind": []}]})", "hosts[0].behind: "},
        BadEntry{R"({"hosts": [{"address": "127.10.0.5", "behind": {"Chassis\\4\\A": []}}]})",
                 "hosts[0].behind.Chassis\\4\\A: "},
        BadEntry{R"({"hosts": [{"address": "127.10.0.5", "behind": {"Backplane\\4": []}}]})",
                 "hosts[0].behind.Backplane\\4: "},
        BadEntry{R"({"hosts": [{"address": "127.10.0.5", "behind": {"15": []}}]})",
                 "hosts[0].behind.15: "},
        BadEntry{R"({"hosts": [{"address": "127.10.0.5", "behind": {"0": []}}]})",
                 "hosts[0].behind.0: "},
        BadEntry{R"({"hosts": [{"address": "127.10.0.5", "behind": {"Backplane\\256\\A": []}}]})",
                 "hosts[0].behind.Backplane\\256\\A: "},
        BadEntry{R"({"hosts": [{"address": "127.10.0.5", "behind": {"A\\\\B": []}}]})",
                 "hosts[0].behind.A\\\\B: "},
        BadEntry{R"({"hosts": [{"address": "127.10.0.5", "behind": {"A": ["192.168.1"]}}]})",
                 "hosts[0].behind.A[0]: "},
        BadEntry{
            R"({"hosts": [{"address": "127.10.0.5", "behind": {"A": [{"address": "10.0.0.1", "behind": {"Z": []}}]}}]})",
            "hosts[0].behind.A[0].behind.Z: "},
        BadEntry{kTooDeep.c_str(), "hosts[0].behind."},
        BadEntry{R"({"broadcast": "127.255.255"})", "broadcast: "},
        BadEntry{R"({"port": 0})", "port: "}, BadEntry{R"({"port": 65536})", "port: "},
        BadEntry{R"({"discoveryMs": 9})", "discoveryMs: "},
        BadEntry{R"({"discoveryMs": 60001})", "discoveryMs: "},
        BadEntry{R"({"maxConnections": 0})", "maxConnections: "},
        BadEntry{R"({"maxConnections": 65537})", "maxConnections: "},
        BadEntry{R"({"requestTimeoutMs": 0})", "requestTimeoutMs: "},
        BadEntry{R"({"requestTimeoutMs": 60001})", "requestTimeoutMs: "}));

// Some values sit on their limits: 10 is the lowest discoveryMs and 65536 the highest
// maxConnections, one step further being refused above. The port is given as hexadecimal text,
// 0x1F40 being 8000. Nested "behind" entries are followed two levels down, and a port key is kept
// as written, so "2" is not turned into a name.
TEST(EnipConfigTest, ReadsEveryField) {
    auto config = readConfig(R"({"name": "ENIP-1", "type": "ENIP",
        "hosts": [{"address": "127.10.0.5", "behind": {
            "Backplane\\4\\A": ["192.168.1.20", {"address": "192.168.1.30",
                                                 "behind": {"2\\0\\B": ["10.1.1.1"]}}]}}],
        "broadcast": "127.255.255.255", "port": "0x1F40", "discoveryMs": 10,
        "maxConnections": 65536, "requestTimeoutMs": 250})");
    ASSERT_EQ(config.hosts.size(), 1u);
    ASSERT_EQ(config.hosts[0].behind.size(), 1u);
    const auto& port = config.hosts[0].behind[0];
    EXPECT_EQ(port.key, "Backplane\\4\\A");
    ASSERT_EQ(port.devices.size(), 2u);
    EXPECT_EQ(port.devices[0].address, 0xC0A80114u);
    EXPECT_TRUE(port.devices[0].behind.empty());
    ASSERT_EQ(port.devices[1].behind.size(), 1u);
    EXPECT_EQ(port.devices[1].behind[0].key, "2\\0\\B");
    ASSERT_EQ(port.devices[1].behind[0].devices.size(), 1u);
    EXPECT_EQ(port.devices[1].behind[0].devices[0].address, 0x0A010101u);
    EXPECT_EQ(config.broadcast, 0x7FFFFFFFu);
    EXPECT_EQ(config.port, 8000);
    EXPECT_EQ(config.discoveryMs, 10u);
    EXPECT_EQ(config.maxConnections, 65536u);
    EXPECT_EQ(config.requestTimeoutMs, 250u);
}

// 44818 is the registered EtherNet/IP port. The connection limit and request timeout stay unset
// rather than taking a number here, so a reader of the configuration can tell "not given" from a
// chosen value.
TEST(EnipConfigTest, DefaultsWithoutFields) {
    auto config = readConfig(R"({"name": "ENIP-1", "type": "ENIP"})");
    EXPECT_TRUE(config.hosts.empty());
    EXPECT_FALSE(config.broadcast);
    EXPECT_EQ(config.port, 44818);
    EXPECT_EQ(config.discoveryMs, 1000u);
    EXPECT_FALSE(config.maxConnections);
    EXPECT_FALSE(config.requestTimeoutMs);
}

// Room for the rest of the process: a quarter of the limit, at least 32 descriptors.
TEST(EnipConfigTest, DefaultMaxConnectionsLeaveRoomWithinTheOpenFileLimit) {
    // A quarter of 1024 is 256, leaving 768. For 64 the quarter is only 16, so the minimum of 32
    // is held back instead. With 20 that minimum exceeds the limit itself, and the result is 1
    // rather than zero or a wrapped unsigned number. A huge limit is capped at kMaxConnections.
    EXPECT_EQ(enip::maxConnectionsWithin(1024), 768u);
    EXPECT_EQ(enip::maxConnectionsWithin(64), 32u);
    EXPECT_EQ(enip::maxConnectionsWithin(20), 1u);
    EXPECT_EQ(enip::maxConnectionsWithin(uint64_t{1} << 40), enip::kMaxConnections);
}

// Sized up front: GCC 12 at -O3 misreads growth by push_back and insert as out of bounds.
Bytes bytesOf(std::initializer_list<int> values, const std::string& text = "") {
    Bytes out(values.size() + text.size());
    std::transform(values.begin(), values.end(), out.begin(),
                   [](int v) { return static_cast<uint8_t>(v); });
    std::copy(text.begin(), text.end(), out.begin() + static_cast<std::ptrdiff_t>(values.size()));
    return out;
}

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// One hop as a CIP port segment: 0x12 is port 2 with the 0x10 bit saying that a link address
// length follows, then the length 10 and the address as text. That makes 12 bytes, an even number,
// so no pad is needed.
const Bytes kBridge = bytesOf({0x12, 10}, "127.10.0.5");

struct RouteCase {
    const char* path;
    int32_t status;
    Bytes route;
};

class RouteTest : public ::testing::TestWithParam<RouteCase> {};

// The text alone; whether the driver's tree has such a node is EnipBrowseTest's matter.
TEST_P(RouteTest, ReadsTheBrowsePath) {
    // Starts with a stray byte so that a successful call must replace the contents, not append to
    // them; the bare driver name has to leave the route empty.
    Bytes route{0xEE};
    EXPECT_EQ(enip::resolveBrowsePath("ENIP-1", GetParam().path, route), GetParam().status);
    if (GetParam().status == DTL_SUCCESS) {
        EXPECT_EQ(route, GetParam().route);
    }
}

// A port adds bytes only together with the link after it, so a path ending in "Backplane" or "A"
// gives the route of the device before it. Backplane, A and B encode as ports 1, 2 and 3. A slot
// fits in one byte, as in {1, 4}, while an address of nine characters gets a zero pad that its
// length byte does not count. The last path has eight long hops after the host, 12 + 8 * 18 = 156
// bytes, and so has its own status, apart from malformed text.
INSTANTIATE_TEST_SUITE_P(
    Paths, RouteTest,
    ::testing::Values(
        RouteCase{"ENIP-1", DTL_SUCCESS, {}}, RouteCase{"ENIP-1\\127.10.0.5", DTL_SUCCESS, kBridge},
        RouteCase{"ENIP-1\\127.1.0.5", DTL_SUCCESS,
                  bytesOf({0x12, 9}, std::string("127.1.0.5") + '\0')},
        RouteCase{"ENIP-1\\127.10.0.5\\Backplane", DTL_SUCCESS, kBridge},
        RouteCase{"ENIP-1\\127.10.0.5\\Backplane\\2", DTL_SUCCESS, join({kBridge, {1, 2}})},
        RouteCase{"ENIP-1\\127.10.0.5\\3\\7", DTL_SUCCESS, join({kBridge, {3, 7}})},
        RouteCase{"ENIP-1\\127.10.0.5\\Backplane\\4\\A\\192.168.1.20", DTL_SUCCESS,
                  join({kBridge, {1, 4}, bytesOf({0x12, 12}, "192.168.1.20")})},
        RouteCase{"ENIP-1\\127.10.0.5\\Backplane\\4\\B\\192.168.1.20\\A", DTL_SUCCESS,
                  join({kBridge, {1, 4}, bytesOf({0x13, 12}, "192.168.1.20")})},
        RouteCase{"ENIP-2", DTL_E_UNKNOWN_PATH, {}}, RouteCase{"ENIP-1\\", DTL_E_UNKNOWN_PATH, {}},
        RouteCase{"ENIP-1\\box", DTL_E_UNKNOWN_PATH, {}},
        RouteCase{"ENIP-1\\5", DTL_E_UNKNOWN_PATH, {}},
        RouteCase{"ENIP-1\\127.10.0.5\\Chassis\\1", DTL_E_UNKNOWN_PATH, {}},
        RouteCase{"ENIP-1\\127.10.0.5\\Backplane\\256", DTL_E_UNKNOWN_PATH, {}},
        RouteCase{"ENIP-1\\127.10.0.5\\Backplane\\02", DTL_E_UNKNOWN_PATH, {}},
        RouteCase{"ENIP-1\\127.10.0.5\\Backplane\\\\2", DTL_E_UNKNOWN_PATH, {}},
        RouteCase{"ENIP-1\\127.10.0.5\\15\\1", DTL_E_UNKNOWN_PATH, {}},
        RouteCase{"ENIP-1\\127.10.0.5\\A\\10.0.0.1\\Chassis", DTL_E_UNKNOWN_PATH, {}},
        RouteCase{"ENIP-1\\127.10.0.5\\A\\192.168.100.100\\A\\192.168.100.100\\A\\192.168.100."
                  "100\\A\\192.168.100.100\\A\\192.168.100.100\\A\\192.168.100.100\\A\\192.168."
                  "100.100\\A\\192.168.100.100",
                  DTL_E_PATH_TOO_LONG,
                  {}}));

TEST_F(DriverTest, DriverNodeShowsTheConfiguration) {
    makeDriver(readConfig(R"({"hosts": ["127.10.0.5"]})"));
    auto node = driver_->driverNode();
    EXPECT_EQ(node.type, DTL_NODE_TYPE_DRIVER);
    EXPECT_EQ(node.path, "WS!ENIP-1");
    EXPECT_EQ(node.displayName, "ENIP-1 alias");
    EXPECT_EQ(node.catalog, "EtherNet/IP network");
    EXPECT_EQ(node.icon, "driver");
    // The flag follows from having hosts configured; no discovery has run at this point.
    EXPECT_EQ(node.flags, DTL_NODE_HAS_CHILDREN);
    EXPECT_TRUE(driver_->admit());
}

// With nothing to ask, browsing succeeds with an empty list instead of reporting a retry or an
// unknown path.
TEST_F(DriverTest, DriverNodeWithoutHostsHasNoChildren) {
    makeDriver({});
    EXPECT_EQ(driver_->driverNode().flags, 0u);
    std::vector<api::NodeRecord> children;
    EXPECT_EQ(driver_->children("ENIP-1", true, 2000, children), DTL_SUCCESS);
    EXPECT_TRUE(children.empty());
}

}  // namespace
