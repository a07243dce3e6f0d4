// Reaching a device by what a new user knows of it: hosts on the command line (checked before
// anything is sent), paths without their workstation part, a hint at the nearest known part
// of an unknown path, and routes in words, both ways between browse paths and CIP path text.
#include <gtest/gtest.h>

#include "ExpectedInventory.h"
#include "HostList.h"
#include "RouteReadable.h"
#include "RunVesk.h"

namespace cli {
namespace {

// "@" in a text stands for the workstation's name.
std::string at(std::string text) {
    // Replaces every "@", one a pass, and leaves a text without one unchanged. The name is asked
    // for at run time because it depends on the machine.
    for (auto found = text.find('@'); found != std::string::npos; found = text.find('@')) {
        text.replace(found, 1, workstation());
    }
    return text;
}

struct HostCase {
    std::string text;
    bool valid;
    std::uint32_t first;
    std::uint32_t last;
};

TEST(HostList, AddressesAndRangesAsTheDriverTakesThem) {
    const HostCase cases[] = {
        {"127.10.0.5", true, 0x7F0A0005, 0x7F0A0005},
        {"0.0.0.0", true, 0, 0},
        {"255.255.255.255", true, 0xFFFFFFFF, 0xFFFFFFFF},
        {"127.10.1.0/24", true, 0x7F0A0100, 0x7F0A01FF},
        {"127.10.0.0/16", true, 0x7F0A0000, 0x7F0AFFFF},
        {"127.10.0.7/32", true, 0x7F0A0007, 0x7F0A0007},
        {"127.10.0.256", false, 0, 0},
        {"127.10.0.05", false, 0, 0},  // a leading zero reads as octal elsewhere
        {"127.10.0", false, 0, 0},
        {"127.10.0.5.1", false, 0, 0},
        {"127.10.0.5 ", false, 0, 0},
        {"+127.10.0.5", false, 0, 0},
        {"", false, 0, 0},
        {"host.example", false, 0, 0},
        {"127.10.0.0/15", false, 0, 0},
        {"127.10.0.0/33", false, 0, 0},
        {"127.10.0.0/", false, 0, 0},
        {"127.10.0.0/024", false, 0, 0},
        {"127.10.1.1/24", false, 0, 0},
    };
    for (const HostCase& c : cases) {
        SCOPED_TRACE(c.text);
        std::string fault;
        const auto range = vesk::parseHostRange(c.text, fault);
        // Has to be an assertion that stops the test, so that a wrong result is reported with the
        // parser's own reason before the range is compared.
        ASSERT_EQ(range.has_value(), c.valid) << fault;
        if (range) {
            EXPECT_EQ(range->first, c.first);
            EXPECT_EQ(range->last, c.last);
            // Printing the first address and adding the text from the "/" on must give back the
            // input. That holds because an accepted range starts at the address that was written.
            EXPECT_EQ(
                vesk::ipv4Text(range->first) +
                    (c.text.find('/') == std::string::npos ? "" : c.text.substr(c.text.find('/'))),
                c.text);
        } else {
            // The fault quotes the text with its quotation marks, so even the empty text shows up,
            // as a pair of quotes.
            EXPECT_NE(fault.find("\"" + c.text + "\""), std::string::npos) << fault;
        }
    }
    std::string fault;
    // The limit covers the sum of the hosts and is inclusive: a /16 is exactly 65536 addresses and
    // passes, and one more address in a second entry goes over it.
    EXPECT_TRUE(vesk::checkHosts({"127.10.0.0/16"}, fault)) << fault;
    EXPECT_FALSE(vesk::checkHosts({"127.10.0.0/16", "127.11.0.1"}, fault));
    EXPECT_NE(fault.find("65536"), std::string::npos) << fault;
}

struct RouteCase {
    std::string cipPath;
    std::string readable;  // empty: not a route
};

TEST(RouteReadable, HopsInWords) {
    // In the first route, 18 is port 2 plus 16, the flag for a link address given as text; 9 is
    // its length, and the 0 after it is padding. Then 1 4 is port 1, link 4, and the 12 characters
    // of the last address need no padding. Port 15 announces a port number in the next two bytes,
    // low byte first, so 15 20 0 7 is port 20, link 7. Bytes that are no port segment, as 32 1 36
    // 1, are kept as numbers.
    const RouteCase cases[] = {
        {"SIM-1! 18 9 49 48 46 49 48 46 48 46 53 0 1 4 18 12 49 57 50 46 49 54 56 46 49 46 50 48",
         "port 2 10.10.0.5, port 1 slot 4, port 2 192.168.1.20"},
        {"ENIP-1! 18 10 49 50 55 46 49 48 46 48 46 53", "port 2 127.10.0.5"},
        {"DRV-1! 1 0 2 3", "port 1 slot 0, port 2 link 3"},
        {"DRV-1! 15 20 0 7", "port 20 link 7"},  // an extended port number
        {"DRV-1! 1 0 32 1 36 1", "port 1 slot 0, then bytes 32 1 36 1"},
        {"DRV-1!", "no hops"},
        {"DRV-1! 1", ""},
        {"DRV-1! 18 12 49", ""},
        {"DRV-1! 256", ""},
        {"DRV-1\\10.10.0.5", ""},
    };
    for (const RouteCase& c : cases) {
        SCOPED_TRACE(c.cipPath);
        std::string fault;
        const auto route = vesk::readRoute(c.cipPath, fault);
        // An empty readable text stands for a refusal. A driver with no bytes after it is still a
        // route, which is why it reads "no hops" and not an empty text.
        ASSERT_EQ(route.has_value(), !c.readable.empty()) << fault;
        if (route) {
            EXPECT_EQ(vesk::readableRoute(*route), c.readable);
        } else {
            EXPECT_FALSE(fault.empty());
        }
    }
}

// Options that name hosts are checked before anything is loaded or sent: a mistake is a usage
// error that names it.
struct UsageCase {
    // Becomes part of the GoogleTest name, so it may hold only letters, digits and underscores.
    std::string name;
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    // Only a part of the error line: the test searches for it, so it needs just the words that
    // single out the mistake.
    std::string message;
};

// GoogleTest finds this through the argument's namespace and prints the name in place of the raw
// bytes of the struct.
void PrintTo(const UsageCase& c, std::ostream* os) {
    *os << c.name;
}

class HostUsage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(HostUsage, IsAUsageErrorNamingTheMistake) {
    const auto& param = GetParam();
    const Outcome run = vesk(param.arguments, param.environment);
    // Status 2 is for a command line that is wrong in itself; a well-formed path that leads
    // nowhere ends with 1, as the UnknownPath tests expect.
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_EQ(run.out, "");
    // Searching backwards from position 0 can match only at the very start, so this checks the
    // prefix.
    EXPECT_EQ(run.err.rfind("vesk: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(param.message), std::string::npos) << run.err;
}

// The cases sit just outside the limits: a /16 and a /32 make 65537 addresses, and the timeouts
// 5001 and 9 miss the range of 10 to 5000 by one. The last case also shows that scan takes
// --timeout without --enip, as its error is about the range and not about missing hosts.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostUsage,
    ::testing::Values(
        UsageCase{"address_part_too_large",
                  {"--enip", "127.10.0.256", "inventory"},
                  {},
                  "--enip: \"127.10.0.256\" is not a dotted IPv4 address"},
        UsageCase{"second_of_a_list",
                  {"--enip", "127.10.0.5,127.10.0.x", "inventory"},
                  {},
                  "\"127.10.0.x\""},
        UsageCase{"range_too_large", {"--enip", "127.10.0.0/15", "inventory"}, {}, "/16 to /32"},
        UsageCase{"range_bits_below_prefix",
                  {"--enip", "127.10.0.1/24", "inventory"},
                  {},
                  "the range starts at 127.10.0.0"},
        UsageCase{"too_many_addresses",
                  {"--enip", "127.10.0.0/16", "--enip", "127.11.0.0/32", "inventory"},
                  {},
                  "more than 65536 addresses"},
        UsageCase{"configuration_file_already",
                  {"--enip", "127.10.0.5", "inventory"},
                  network("cli"),
                  "DTL_TORVE_CONFIG names one already"},
        UsageCase{"timeout_without_hosts",
                  {"--timeout", "100", "inventory"},
                  {},
                  "--timeout needs --enip"},
        UsageCase{"timeout_zero",
                  {"--enip", "127.10.0.5", "--timeout", "0", "inventory"},
                  {},
                  "--timeout"},
        UsageCase{"timeout_too_long",
                  {"--enip", "127.10.0.5", "--timeout", "5001", "inventory"},
                  {},
                  "--timeout"},
        UsageCase{
            "port_without_hosts", {"--enip-port", "4000", "inventory"}, {}, "--enip-port needs"},
        UsageCase{"port_zero",
                  {"--enip", "127.10.0.5", "--enip-port", "0", "inventory"},
                  {},
                  "--enip-port"},
        UsageCase{"scan_without_ranges", {"scan"}, {}, "CIDR is required"},
        UsageCase{"scan_bad_range", {"scan", "127.10.0.0/8"}, {}, "scan: \"127.10.0.0/8\""},
        UsageCase{"scan_with_enip",
                  {"--enip", "127.10.0.5", "scan", "127.10.0.0/24"},
                  {},
                  "scan takes its hosts"},
        UsageCase{"scan_timeout_too_short",
                  {"--timeout", "9", "scan", "127.10.0.0/24"},
                  {},
                  "10 to 5000"}),
    [](const auto& test) { return test.param.name; });

// A path without its workstation part names the same node as the whole path: the listing
// gives whole paths, and every device command reads the same device.
TEST(PathsWithoutWorkstation, NameTheSameNodes) {
    // The driver is typed in lower case on purpose: it is found all the same, and the listing
    // answers with the name as the tree spells it.
    const Outcome listing = vesk({"browse", "--json", "sim-1"});
    ASSERT_EQ(listing.status, 0) << listing.err;
    EXPECT_EQ(Json::parse(listing.out)["nodes"][0]["properties"]["Path"]["value"],
              at("@!SIM-1\\10.10.0.5"));
    for (const std::string command : {"identity", "components", "links", "cippath"}) {
        SCOPED_TRACE(command);
        // The whole path is the reference, so it must succeed before its output is worth
        // comparing. Otherwise two failing runs with empty output would count as equal.
        const Outcome whole = vesk({command, at("@!SIM-1\\10.10.0.5\\Backplane\\4")});
        const Outcome part = vesk({command, "SIM-1\\10.10.0.5\\Backplane\\4"});
        ASSERT_EQ(whole.status, 0) << whole.err;
        EXPECT_EQ(part.status, 0) << part.err;
        EXPECT_EQ(part.out, whole.out);
    }
    // A path to start from may lack its workstation too. The three devices are the one named and
    // those below it, not the whole plant.
    const Outcome inventory = vesk({"inventory", "--json", "SIM-1\\10.10.0.20"});
    ASSERT_EQ(inventory.status, 0) << inventory.err;
    EXPECT_EQ(Json::parse(inventory.out)["devices"].size(), 3u);
}

struct HintCase {
    std::string name;
    std::vector<std::string> arguments;
    // Matched as a part of the one error line, so it may stop in the middle of a list, as the
    // unknown_device case does after its second address.
    std::string hint;  // "@": the workstation's name
};

void PrintTo(const HintCase& c, std::ostream* os) {
    *os << c.name;
}

class UnknownPath : public ::testing::TestWithParam<HintCase> {};

TEST_P(UnknownPath, NamesItsNearestKnownPart) {
    const auto& param = GetParam();
    // The cases keep their "@" and are filled in only here. Arguments without a workstation part
    // go through unchanged, which is what several cases are about.
    std::vector<std::string> arguments;
    for (const std::string& argument : param.arguments) {
        arguments.push_back(at(argument));
    }
    const Outcome run = vesk(arguments);
    // The failure is a single line on standard error with status 1, and standard output stays
    // empty so that a script reads no partial result.
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(lines(run.err).size(), 1u) << run.err;
    EXPECT_NE(run.err.find(at(param.hint)), std::string::npos) << run.err;
}

// The reminder of how a path is written. The cases expect it where the first part of the path, its
// workstation or driver, is what was not found.
const std::string kForm = "a path is WORKSTATION!DRIVER\\ADDRESS";

// The hint depends on where the path stops being known. With an unknown workstation or driver it
// names that part; further down it quotes the rest from the first unknown name on, together with
// the children of the last known node. So "C\1" is reported whole although C alone is already
// missing. An address given without its driver is looked up below the drivers, and the full path
// is offered.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnknownPath,
    ::testing::Values(
        HintCase{"address_alone",
                 {"identity", "10.10.0.5"},
                 "result 34 (unknown path: no node, driver or device at that path); no driver "
                 "\"10.10.0.5\", but \"@!SIM-1\\10.10.0.5\" is a device; " +
                     kForm},
        HintCase{"address_and_more",
                 {"links", "10.10.0.5\\Backplane\\3"},
                 "\"@!SIM-1\\10.10.0.5\" is a device"},
        HintCase{"unknown_device",
                 {"identity", "SIM-1\\10.10.0.99"},
                 "no node \"10.10.0.99\" below \"@!SIM-1\" (it has 10.10.0.5, 10.10.0.10,"},
        HintCase{"unknown_slot",
                 {"components", "@!SIM-1\\10.10.0.5\\Backplane\\9"},
                 "no node \"9\" below \"@!SIM-1\\10.10.0.5\\Backplane\" (it has 0, 2, 3, 4, 6)"},
        HintCase{"unknown_port_and_below",
                 {"browse", "@!SIM-1\\10.10.0.20\\C\\1"},
                 "no node \"C\\1\" below \"@!SIM-1\\10.10.0.20\" (it has A, B, Backplane)"},
        HintCase{"other_workstation",
                 {"identity", "ELSEWHERE!SIM-1\\10.10.0.5"},
                 "no workstation \"ELSEWHERE\"; " + kForm},
        HintCase{"unknown_driver",
                 {"inventory", "SIM-2\\10.10.0.5"},
                 "no driver \"SIM-2\" (the drivers: SIM-1); " + kForm},
        HintCase{"unknown_driver_in_cip_path_text",
                 {"identity", "SIM-2! 18 9 49 48 46 49 48 46 48 46 53 0"},
                 "no driver \"SIM-2\" (the drivers: SIM-1)"},
        HintCase{"cippath_unknown_device",
                 {"cippath", "SIM-1\\10.10.0.5\\Backplane\\9"},
                 "no CIP path for \"@!SIM-1\\10.10.0.5\\Backplane\\9\": the host library knows no "
                 "device at that path; no node \"9\" below"},
        HintCase{"explore_unknown",
                 {"explore", "SIM-1\\10.10.0.99"},
                 "no node \"10.10.0.99\" below \"@!SIM-1\""}),
    [](const auto& test) { return test.param.name; });

// Every device of a network: cippath gives its CIP path text as the browse listing has it
// and the route in words; that text read back gives the device's browse path.
class RoutesBothWays : public ::testing::TestWithParam<std::string> {};

// The first line of the forward run is the CIP path text and the second the route in words.
// Feeding the first line back must give the original browse path and the same words, so an error
// in either direction shows up as a difference.
TEST_P(RoutesBothWays, EveryDeviceAndBack) {
    const auto environment = network(GetParam());
    const Outcome tree = vesk({"inventory", "--json"}, environment);
    ASSERT_EQ(tree.status, 0) << tree.err;
    const Json devices = Json::parse(tree.out).at("devices");
    // Guards the loop below: an empty or nearly empty inventory would otherwise pass without
    // checking anything.
    ASSERT_GT(devices.size(), 3u);
    for (const Json& device : devices) {
        const std::string path = device.at("path");
        SCOPED_TRACE(path);
        const Outcome forward = vesk({"cippath", path}, environment);
        ASSERT_EQ(forward.status, 0) << forward.err;
        const auto both = lines(forward.out);
        ASSERT_EQ(both.size(), 2u) << forward.out;
        // In both networks the devices are reached through the SIM-1 driver, so the first hop is
        // port 2 with an address that starts with 10, also for modules further down.
        EXPECT_EQ(both[1].rfind("SIM-1: port 2 10.", 0), 0u) << both[1];
        const Outcome back = vesk({"cippath", both[0]}, environment);
        ASSERT_EQ(back.status, 0) << back.err;
        EXPECT_EQ(lines(back.out), (std::vector<std::string>{path, both[1]}));
    }
}

INSTANTIATE_TEST_SUITE_P(Networks, RoutesBothWays, ::testing::Values("plant", "cli"));

// Can share its suite name with the parameterized tests above, because GoogleTest puts the
// instantiation name in front of theirs: Networks/RoutesBothWays.
TEST(RoutesBothWays, JsonGivesTheHops) {
    const Outcome run =
        vesk({"cippath", "--json",
              "sim-1! 18 9 49 48 46 49 48 46 48 46 53 0 1 4 18 12 49 57 50 46 49 54 56 46 49 46 "
              "50 48"});
    ASSERT_EQ(run.status, 0) << run.err;
    const Json json = Json::parse(run.out);
    // The path takes the driver's spelling from the tree, while the route repeats it as typed,
    // here in lower case. The tree also has names where the route has numbers: port 1 is
    // Backplane, and port 2 of the module in slot 4 is A.
    EXPECT_EQ(json.at("path"), at("@!SIM-1\\10.10.0.5\\Backplane\\4\\A\\192.168.1.20"));
    EXPECT_EQ(json.at("route"), "sim-1: port 2 10.10.0.5, port 1 slot 4, port 2 192.168.1.20");
    // A hop carries either "address", a text, or "link", a number, depending on how its segment
    // gave the link.
    EXPECT_EQ(json.at("hops"), Json::parse(R"([{"port": 2, "address": "10.10.0.5"},
        {"port": 1, "link": 4}, {"port": 2, "address": "192.168.1.20"}])"));
}

// A route the tree does not have: how far the tree goes along it, and what it lacks.
TEST(RoutesBothWays, RouteBeyondTheTreeSaysHowFarItGoes) {
    const Outcome run =
        vesk({"cippath",
              "SIM-1! 18 9 49 48 46 49 48 46 48 46 53 0 1 4 18 12 49 57 50 46 49 54 56 46 "
              "49 46 50 49 1 3"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(at("the browse tree goes as far as "
                              "\"@!SIM-1\\10.10.0.5\\Backplane\\4\\A\\192.168.1.21\" (port 2 "
                              "10.10.0.5, port 1 slot 4, port 2 192.168.1.21) and has nothing "
                              "there for port 1 slot 3")),
              std::string::npos)
        << run.err;
    // The lone 1 names a port with no link byte after it. The text cannot be read as a route at
    // all, so the message gives the reason and no part of the tree.
    const Outcome notRoute = vesk({"cippath", "SIM-1! 1"});
    EXPECT_EQ(notRoute.status, 1);
    EXPECT_NE(notRoute.err.find("no browse path for \"SIM-1! 1\": a port segment ends early"),
              std::string::npos)
        << notRoute.err;
}

}  // namespace
}  // namespace cli
