// Configuration files: drivers as configured, and unusable files refused with a message that
// names the file and the field (on standard error once, and from DTL_GetInitFailure_s), after
// which the library answers "not initialised".
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "HostCalls.h"

using namespace hostcalls;

namespace {

// One device with serial number 9, so a driver that loaded this network shows one node, while a
// driver without a "network" entry shows the nine of the built-in plant.
const char* kSmallNetwork = R"({"devices": [{"address": "10.1.0.1", "identity": [{"vendorId": 1,
    "deviceType": 2, "productCode": 3, "revision": [1, 0], "serialNumber": 9,
    "productName": "Small"}]}]})";

TEST(ConfigurationTest, OffersTheConfiguredDriversInOrder) {
    TempDir dir;
    std::filesystem::create_directory(dir.path() / "nets");
    dir.write("nets/small.json", kSmallNetwork);
    // The network path is written relative to the directory that holds config.json. The first
    // driver has an alias and a network, the second has neither, so both forms are covered side by
    // side.
    ScopedConfig config(dir.write("config.json", R"({"drivers": [
        {"name": "LINE-2", "type": "SIM", "network": "nets/small.json", "alias": "Second line"},
        {"name": "SIM-1", "type": "SIM"}]})"));
    ASSERT_EQ(DTL_INIT_QMX_EX(0, DTL_MAX_DRIVERS, 0), DTL_SUCCESS);
    // The call is told no array length (count goes in as 0), so the array has room for the largest
    // number of drivers.
    dtldriver_ex records[DTL_MAX_DRIVERS];
    uint32_t count = 0;
    ASSERT_EQ(DTL_DRIVER_LIST_EX(records, &count, 5000), DTL_SUCCESS);
    ASSERT_EQ(count, 2u);
    EXPECT_STREQ(records[0].driverName, "LINE-2");
    EXPECT_STREQ(records[0].driverAlias, "Second line");
    // Identifiers follow the position in the file, starting at 1, and not the digits in a name:
    // LINE-2 comes first and gets 1.
    EXPECT_EQ(records[0].driverId, 1);
    EXPECT_STREQ(records[1].driverName, "SIM-1");
    EXPECT_EQ(records[1].driverId, 2);

    std::string ws = workstation();
    auto drivers = children(ws);
    ASSERT_EQ(drivers.nodes.size(), 2u);
    // The alias is only what is displayed. The path below still addresses the driver by its
    // configured name, as "!LINE-2".
    EXPECT_EQ(drivers.nodes[0].displayName, "Second line");
    auto small = children(ws + "!LINE-2");
    ASSERT_EQ(small.nodes.size(), 1u);
    EXPECT_EQ(small.nodes[0].serialNumber, 9u);
    EXPECT_EQ(children(ws + "!SIM-1").nodes.size(), 9u);  // the built-in plant
    DTL_UNINIT(0);
}

// One refused configuration. The message is compared as the start of what follows the file's name,
// so a row may give only its opening words, and an empty message checks the file's name alone.
struct BadConfig {
    const char* name;
    const char* config;   // null: DTL_TORVE_CONFIG names a file that does not exist
    const char* network;  // written as network.json when not null
    const char* file;     // the file the message must name
    const char* message;  // what it must say after the file's name
};

class BadConfigurationTest : public ::testing::TestWithParam<BadConfig> {};

TEST_P(BadConfigurationTest, IsRefusedWithAMessageAndTheLibraryStaysUninitialised) {
    const auto& c = GetParam();
    TempDir dir;
    if (c.network != nullptr) {
        dir.write("network.json", c.network);
    }
    // A null config leaves absent.json unwritten in a directory that does exist, so only the file
    // itself is missing.
    std::string file =
        c.config ? dir.write("config.json", c.config) : (dir.path() / "absent.json").string();
    ScopedConfig config(file);
    auto [status, errors] = initialiseCapturingErrors(dir);
    EXPECT_EQ(status, DTL_E_BAD_CONFIGURATION);
    // The full path is expected, not just the file's name. When the fault lies in the network,
    // this is the path of network.json and not of the config.json that refers to it.
    std::string named = (dir.path() / c.file).string();
    EXPECT_NE(errors.find("dtl_torve: " + named + ": " + c.message), std::string::npos) << errors;
    // One newline means one line in total: a fault in a network file must not be reported a second
    // time for the driver that uses it.
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;

    // The reason is the line's, for a caller to read; a caller that tries again (a reset) gets
    // the same status and reason, and the line is not written again.
    char reason[2048];
    EXPECT_EQ(DTL_GetInitFailure_s(reason, sizeof reason), DTL_E_BAD_CONFIGURATION);
    // This is an equality, not a search: the reason is exactly the line without its "dtl_torve: "
    // prefix and its newline. It holds only while the reason fits the buffer, since a longer one
    // is shortened.
    EXPECT_EQ("dtl_torve: " + std::string(reason) + "\n", errors);
    auto [again, errorsAgain] = initialiseCapturingErrors(dir);
    EXPECT_EQ(again, DTL_E_BAD_CONFIGURATION);
    EXPECT_EQ(errorsAgain, "");
    char reasonAgain[2048];
    EXPECT_EQ(DTL_GetInitFailure_s(reasonAgain, sizeof reasonAgain), DTL_E_BAD_CONFIGURATION);
    EXPECT_STREQ(reasonAgain, reason);

    // A refused configuration must leave nothing half started, so browsing, creating a DTSA and
    // uninitialising are each tried, and each must answer as if initialisation had never been
    // called.
    EXPECT_EQ(children("").status, DTL_E_NOT_INITIALIZED);
    uint32_t error = 0;
    EXPECT_EQ(DTL_CreateDtsaFromPathString("SIM-1! 1 0", &error, 1), nullptr);
    EXPECT_EQ(error, static_cast<uint32_t>(DTL_E_NOT_INITIALIZED));
    EXPECT_EQ(DTL_UNINIT(0), DTL_E_NOT_INITIALIZED);

    // Once the configuration is repaired, initialisation succeeds and no failure is left.
    ScopedConfig repaired;
    EXPECT_EQ(DTL_INIT_QMX_EX(0, DTL_MAX_DRIVERS, 0), DTL_SUCCESS);
    // The buffer still holds the earlier reason, so the empty string checked next shows that the
    // call overwrites it on success too.
    EXPECT_EQ(DTL_GetInitFailure_s(reason, sizeof reason), DTL_SUCCESS);
    EXPECT_STREQ(reason, "");
    DTL_UNINIT(0);
}

// The reason shortened to a small buffer stays whole UTF-8, and a null buffer of capacity 0
// asks for the status alone.
TEST(ConfigurationTest, InitFailureFitsTheCallersBuffer) {
    TempDir dir;
    ScopedConfig config(dir.write("config.json", R"({"drivers": [{"name": "A", "type": "SIM",
        "netwürk": "x"}]})"));  // named in the reason
    auto [status, errors] = initialiseCapturingErrors(dir);
    ASSERT_EQ(status, DTL_E_BAD_CONFIGURATION);
    char whole[2048];
    ASSERT_EQ(DTL_GetInitFailure_s(whole, sizeof whole), DTL_E_BAD_CONFIGURATION);
    const std::string reason = whole;
    const std::size_t umlaut = reason.find("\xC3\xBC");  // "ü", two bytes
    ASSERT_NE(umlaut, std::string::npos) << reason;
    // The capacity includes the terminating null. With the umlaut at offset n, n + 2 bytes leave n
    // + 1 for text, so a cut made by bytes alone would keep a lone 0xC3. The expected result is
    // therefore n bytes, one fewer than would fit.
    std::vector<char> small(umlaut + 2);  // room for the text before it and half of it
    EXPECT_EQ(DTL_GetInitFailure_s(small.data(), static_cast<uint32_t>(small.size())),
              DTL_E_BAD_CONFIGURATION);
    EXPECT_EQ(std::string(small.data()), reason.substr(0, umlaut));
    EXPECT_EQ(DTL_GetInitFailure_s(nullptr, 0), DTL_E_BAD_CONFIGURATION);
    // A null buffer with a capacity other than 0 is an argument error, and that status takes
    // precedence over the stored failure.
    EXPECT_EQ(DTL_GetInitFailure_s(nullptr, 1), DTL_E_INVALID_ARGUMENT);
}

// A network without devices is valid, so it cannot be the reason for a refusal in the test that
// uses it.
const char* kGoodNetwork = R"({"devices": []})";

// Names become test name suffixes, so they must be unique and without blanks or hyphens. Limits
// are missed by one: SIM-0123456789AB has 16 characters against 15, the long alias 20 against 19.
// Byte positions count from 1, so the newline after "Line" is at byte 5, and "[1, 2" ends at
// column 6 after five characters. The duplicate differs only in case, because driver names are
// compared without regard to it.
INSTANTIATE_TEST_SUITE_P(
    Files, BadConfigurationTest,
    ::testing::Values(
        BadConfig{"missingFile", nullptr, nullptr, "absent.json", "cannot read"},
        BadConfig{"notJson", "{drivers", nullptr, "config.json", ""},
        BadConfig{"noDrivers", "{}", nullptr, "config.json", "drivers: missing"},
        BadConfig{"emptyDriverList", R"({"drivers": []})", nullptr, "config.json",
                  "drivers: at least one driver"},
        BadConfig{"numberOverflow", R"({"drivers": [1E400]})", nullptr, "config.json",
                  "number overflow"},
        BadConfig{"driversNotAnArray", R"({"drivers": {}})", nullptr, "config.json",
                  "drivers: expected an array"},
        BadConfig{"unknownField", R"({"drivers": [{"name": "A", "type": "SIM", "netwrok": "x"}]})",
                  nullptr, "config.json", "drivers[0].netwrok: unknown field"},
        BadConfig{"noType", R"({"drivers": [{"name": "A"}]})", nullptr, "config.json",
                  "drivers[0].type: missing"},
        BadConfig{"unknownType", R"({"drivers": [{"name": "A", "type": "SERIAL"}]})", nullptr,
                  "config.json", "drivers[0].type: unknown driver type"},
        BadConfig{"nameWithBlank", R"({"drivers": [{"name": "SIM 1", "type": "SIM"}]})", nullptr,
                  "config.json", "drivers[0].name: expected 1 to 15 letters"},
        BadConfig{"nameStartingWithDigit", R"({"drivers": [{"name": "1SIM", "type": "SIM"}]})",
                  nullptr, "config.json", "drivers[0].name: expected 1 to 15 letters"},
        BadConfig{"nameTooLong", R"({"drivers": [{"name": "SIM-0123456789AB", "type": "SIM"}]})",
                  nullptr, "config.json", "drivers[0].name: longer than 15 characters"},
        BadConfig{"aliasTooLong",
                  R"({"drivers": [{"name": "A", "type": "SIM", "alias": "01234567890123456789"}]})",
                  nullptr, "config.json", "drivers[0].alias: longer than 19 characters"},
        BadConfig{"aliasWithNewline",
                  R"({"drivers": [{"name": "A", "type": "SIM", "alias": "Line\n2"}]})", nullptr,
                  "config.json", "drivers[0].alias: holds the control character U+000A at byte 5"},
        BadConfig{
            "duplicateName",
            R"({"drivers": [{"name": "SIM-1", "type": "SIM"}, {"name": "sim-1", "type": "SIM"}]})",
            nullptr, "config.json", "drivers[1].name: a driver named SIM-1 exists already"},
        BadConfig{"missingNetwork",
                  R"({"drivers": [{"name": "A", "type": "SIM", "network": "nowhere.json"}]})",
                  nullptr, "config.json", "drivers[0].network: cannot read"},
        BadConfig{"badNetwork",
                  R"({"drivers": [{"name": "A", "type": "SIM", "network": "network.json"}]})",
                  R"({"devices": [{"address": "10.1.0.300"}]})", "network.json",
                  "devices[0].address: expected a dotted IPv4 address"},
        BadConfig{"networkNotJson",
                  R"({"drivers": [{"name": "A", "type": "SIM", "network": "network.json"}]})",
                  "[1, 2", "network.json", "parse error at line 1, column 6"}),
    [](const auto& c) { return std::string(c.param.name); });

TEST(ConfigurationTest, AtMostSixtyFourDrivers) {
    std::string drivers;
    // One driver more than allowed: with a maximum of 64 the names run from D0 to D64. They must
    // differ, or the duplicate name could be refused instead of the count.
    for (int i = 0; i < DTL_MAX_DRIVERS + 1; ++i) {
        // The explicit std::string is needed because two plain character pointers cannot be joined
        // with +.
        drivers += (i ? "," : "") +
                   std::string(R"({"type": "SIM", "network": "n.json", "name": "D)") +
                   std::to_string(i) + "\"}";
    }
    TempDir dir;
    dir.write("n.json", kGoodNetwork);
    ScopedConfig config(dir.write("config.json", "{\"drivers\": [" + drivers + "]}"));
    auto [status, errors] = initialiseCapturingErrors(dir);
    EXPECT_EQ(status, DTL_E_BAD_CONFIGURATION);
    EXPECT_NE(errors.find("drivers: at most 64 drivers"), std::string::npos) << errors;
}

}  // namespace
