// How vesk fails: exit status 1 with one line naming the result code and its meaning, 2 for
// a usage error, never a crash; and nothing on standard output either way.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>

#include "ExpectedInventory.h"
#include "RunVesk.h"

namespace cli {
namespace {

// "@" in an argument stands for the workstation's name.
std::vector<std::string> withWorkstation(std::vector<std::string> arguments) {
    for (auto& argument : arguments) {
        if (const auto at = argument.find('@'); at != std::string::npos) {
            argument.replace(at, 1, workstation());
        }
    }
    return arguments;
}

// One run of vesk and how it must fail. The name ends up in the name of the test, so it must be
// unique among the cases and made of letters, digits and underscores. The message is a part of
// standard error, not the whole of it.
struct FailureCase {
    std::string name;
    std::string network;
    std::vector<std::string> arguments;
    int status;
    std::string message;  // on standard error
};

// GoogleTest finds this by argument-dependent lookup and prints a case by its name; without it a
// failure would show the bytes of the struct.
void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class Failures : public ::testing::TestWithParam<FailureCase> {};

// Runs one case: "@" is filled in first, then vesk runs with the environment for the network of
// the case. The checks are independent, so one run can report a wrong status and a wrong message
// together.
TEST_P(Failures, ExitStatusAndOneClearLine) {
    const auto& param = GetParam();
    const Outcome run = vesk(withWorkstation(param.arguments), network(param.network));
    EXPECT_EQ(run.status, param.status) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(param.message), std::string::npos) << run.err;
    // With position 0 rfind can match at the very start alone, so this is a test for the prefix.
    EXPECT_EQ(run.err.rfind("vesk: ", 0), 0u) << run.err;
    // A usage error (status 2) is not held to a single line.
    if (param.status == 1) {
        EXPECT_EQ(lines(run.err).size(), 1u) << run.err;
    }
}

// Devices of the cli test network by CIP path text, which names no workstation.
const std::string kRefuser = "SIM-1! 18 9 49 48 46 50 48 46 48 46 50 0";      // 10.20.0.2
// After the 9, the length of the address text, come its nine characters as ASCII codes: 49 48 46
// is "10.", and the last one, 51, is "3". The closing 0 pads the odd length to an even one. The
// devices here differ in that last character alone.
const std::string kRouteToSelf = "SIM-1! 18 9 49 48 46 50 48 46 48 46 51 0";  // 10.20.0.3
const std::string kSecured = "SIM-1! 18 9 49 48 46 50 48 46 48 46 52 0";      // 10.20.0.4
// Left open after the meaning, so that whatever vesk adds before the closing bracket does not
// matter.
const std::string kUnknown = "result 34 (unknown path";
// A path of 300 characters: messages keep its first 100 and its last 99.
const std::string kLongPath = "NOWHERE!SIM-1\\" + std::string(286, 'x');

// Cases with status 1 reach a command that fails; those with status 2 must be turned down while
// the command line is read. In component_out_of_range the path "x" names no device, so status 2
// instead of 1 also shows that the option is checked before the path is looked up. For
// long_path_shortened the prefix has 14 characters: with 86 of the x's it makes the first 100, and
// 99 more follow the ellipsis. The lambda at the end names each test after its case.
INSTANTIATE_TEST_SUITE_P(
    Cases, Failures,
    ::testing::Values(
        FailureCase{
            "identity_unknown_device", "plant", {"identity", "@!SIM-1\\10.99.0.1"}, 1, kUnknown},
        FailureCase{"identity_unknown_workstation",
                    "plant",
                    {"identity", "NOWHERE!SIM-1\\10.10.0.5"},
                    1,
                    kUnknown},
        FailureCase{"inventory_unknown", "plant", {"inventory", "@!SIM-1\\10.99.0.1"}, 1, kUnknown},
        FailureCase{"browse_unknown", "plant", {"browse", "@!SIM-2"}, 1, kUnknown},
        FailureCase{
            "components_unknown", "plant", {"components", "@!SIM-1\\10.99.0.1"}, 1, kUnknown},
        FailureCase{"links_unknown", "plant", {"links", "@!SIM-1\\10.99.0.1"}, 1, kUnknown},
        FailureCase{
            "cippath_unknown", "plant", {"cippath", "@!SIM-1\\10.99.0.1"}, 1, "no CIP path for"},
        // The library's explore answers a count for any path.
        FailureCase{"explore_unknown", "plant", {"explore", "@!SIM-1\\10.99.0.1"}, 1, kUnknown},
        FailureCase{"explore_unknown_driver", "plant", {"explore", "@!SIM-2"}, 1, kUnknown},
        FailureCase{"long_path_shortened",
                    "plant",
                    {"identity", kLongPath},
                    1,
                    "\"NOWHERE!SIM-1\\" + std::string(86, 'x') + "…" + std::string(99, 'x') +
                        "\": result 34"},
        FailureCase{"control_characters_escaped",
                    "plant",
                    {"identity", "x\ty\n\x1b[2J"},
                    1,
                    "\"x\\ty\\n\\x1B[2J\": result 34"},
        FailureCase{
            "compose_malformed", "plant", {"compose", "SIM-1! 1 0 2 3", "1,x"}, 1, "malformed"},
        FailureCase{"compose_port_3_address",
                    "plant",
                    {"compose", "SIM-1! 1 0 2 3", "3,192.168.1.1"},
                    1,
                    "malformed"},
        FailureCase{"cip_error",
                    "cli",
                    {"identity", kRefuser},
                    1,
                    "result 0x408 (CIP general status 0x08: service not supported)"},
        FailureCase{"route_to_self",
                    "cli",
                    {"identity", kRouteToSelf},
                    1,
                    "result 0xFFFF (CIP connection failure: the route leads back"},
        FailureCase{"cip_security",
                    "cli",
                    {"identity", kSecured},
                    1,
                    "result 0x1FFFF (CIP connection refused: CIP Security is configured"},
        FailureCase{"components_cip_error", "cli", {"components", kRefuser}, 1, "result 0x408"},
        FailureCase{"no_subcommand", "plant", {}, 2, "subcommand is required"},
        FailureCase{"unknown_subcommand", "plant", {"rescan"}, 2, "rescan"},
        FailureCase{"missing_path", "plant", {"identity"}, 2, "PATH is required"},
        FailureCase{"jobs_zero", "plant", {"inventory", "--jobs", "0"}, 2, "--jobs"},
        FailureCase{"jobs_not_a_number",
                    "plant",
                    {"inventory", "--jobs", "many"},
                    2,
                    "--jobs: \"many\" is not a number"},
        FailureCase{"jobs_too_many", "plant", {"inventory", "--jobs", "999"}, 2, "1 to 256"},
        FailureCase{"dot_and_json", "plant", {"browse", "--dot", "--json"}, 2, "--json and --dot"},
        FailureCase{"component_out_of_range",
                    "plant",
                    {"identity", "x", "--component", "256"},
                    2,
                    "--component"},
        FailureCase{"tree_and_dot", "plant", {"browse", "--tree", "--dot"}, 2, "excludes"},
        FailureCase{"compose_one_argument", "plant", {"compose", "SIM-1! 1 0"}, 2, "RELATIVE"}),
    [](const auto& test) { return test.param.name; });

// A configuration the host library cannot use leaves it loaded but uninitialised: the host
// library's line says why, once, however often it is initialised again; vesk's line gives the
// same reason (the wrapper keeps it) and the variable that named the file, and no "try again".
TEST(HostLibrary, UnusableConfigurationIsNamedOnce) {
    // The directory does not exist either, so opening the file fails with the system's "No such
    // file or directory", which both lines must repeat.
    const std::string file = "/nonexistent/vesk-config.json";
    const std::string reason = file + ": cannot read: No such file or directory";
    // The first list spells out its type because the loop cannot deduce one from bare nested
    // braces.
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"inventory"}, {"drivers"}, {"identity", "x"}}) {
        SCOPED_TRACE(command[0]);
        const Outcome run = vesk(command, {"DTL_TORVE_CONFIG=" + file});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        const auto errors = lines(run.err);
        // Exactly two lines, one from each side: a reason printed again at a second initialisation
        // would make a third. The count must hold before errors[1] is read.
        ASSERT_EQ(errors.size(), 2u) << run.err;
        EXPECT_EQ(errors[0], "dtl_torve: " + reason);
        EXPECT_NE(
            errors[1].find("result 19 (not initialised: the host library did not start: "
                           "DTL_INIT_QMX_EX answered 42: " +
                           reason + "; the configuration from DTL_TORVE_CONFIG=" + file + ")"),
            std::string::npos)
            << run.err;
        EXPECT_EQ(run.err.find("try again"), std::string::npos) << run.err;
    }
}

// Workstation and driver names as a user types them: whatever their case.
TEST(Paths, WorkstationAndDriverNamesInAnyCase) {
    std::string lower = workstation();
    for (char& c : lower) {
        // tolower is undefined for negative values, which a plain char may hold for letters
        // outside ASCII.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    const Outcome identity = vesk({"identity", lower + "!sim-1\\10.10.0.5"});
    EXPECT_EQ(identity.status, 0) << identity.err;
    const Outcome explore = vesk({"explore", lower + "!Sim-1\\10.10.0.5"});
    EXPECT_EQ(explore.status, 0) << explore.err;
    const Outcome inventory = vesk({"inventory", "--json", lower + "!sim-1\\10.10.0.5"});
    ASSERT_EQ(inventory.status, 0) << inventory.err;
    // Copies the array out, since the parsed document is a temporary that ends with this
    // statement.
    const Json devices = Json::parse(inventory.out).at("devices");
    ASSERT_FALSE(devices.empty());
    // The answer must carry the tree's own spelling, not the one typed.
    EXPECT_EQ(devices[0].at("path"), workstation() + "!SIM-1\\10.10.0.5")
        << "as the tree spells it";
}

// vesk and the wrapper library copied to a place of their own, without a host library beside
// them: every command that needs it says so in one line.
TEST(HostLibrary, MissingHostLibraryGetsOneClearLine) {
    namespace fs = std::filesystem;
    // The process number keeps tests that run at once out of each other's directories; remove_all
    // clears what an earlier process with the same number left.
    const fs::path root = fs::path(WORK_DIR) / ("no-host-" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "bin");
    fs::create_directories(root / "lib");
    fs::copy_file(VESK_BINARY, root / "bin/vesk");
    // Copied under its soname, the name by which the dynamic loader looks for it.
    fs::copy_file(VESK_LIBRARY, root / "lib" / VESK_LIBRARY_SONAME);
    // The "x" stands in for a required path: without it the run would end as a usage error with
    // status 2 and never try to load the host library.
    const std::vector<std::vector<std::string>> commands = {
        {"drivers"},         {"browse"},     {"inventory"},    {"identity", "x"},
        {"components", "x"}, {"links", "x"}, {"cippath", "x"}, {"explore", "x"}};
    for (const auto& command : commands) {
        // Started by the path of the copy, as VESK_BINARY would be the program in its usual place.
        const Outcome run = cli::run((root / "bin/vesk").string(), command);
        SCOPED_TRACE(command[0]);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("result 19 (not initialised: the host library did not load: "
                               "libdtl_torve.so"),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(lines(run.err).size(), 1u) << run.err;
    }
    // compose needs no host library.
    const Outcome compose =
        cli::run((root / "bin/vesk").string(), {"compose", "SIM-1! 1 0 2 3", "+1"});
    // "+1" moves the last number up by one: "2 3" becomes "2 4".
    EXPECT_EQ(compose.status, 0) << compose.err;
    EXPECT_NE(compose.out.find("SIM-1! 1 0 2 4  well-formed\n"), std::string::npos) << compose.out;
    // Reached even when a check above failed, because EXPECT does not leave the test.
    fs::remove_all(root);
}

}  // namespace
}  // namespace cli
