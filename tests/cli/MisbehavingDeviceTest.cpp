// Devices that answer with success but send less than their answer must hold, or a product
// name that is no text in the code page: vesk shows the failure or the name's bytes, never
// values made up of missing bytes. Over the SIM driver, and over the ENIP driver against the
// device simulator serving the same description.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "RunVesk.h"
#ifdef DEVSIM_PATH
#include "Devsim.h"
#endif

namespace cli {
namespace {

using Json = nlohmann::json;

// The start of the message for code 0x2FFFF. The tests search for it inside a longer line, so the
// wording after it may change without touching them. In JSON the same failure appears as the plain
// number, 0x2FFFF.
const std::string kShortReply = "result 0x2FFFF (short reply: the device answered with success";

// CIP path text of the device at 10.40.0.<last> of networks/short.json; devsim serves it at
// 127.40.0.<last>.
std::string device(const std::string& driver, char last) {
    const std::string address = (driver == "SIM-1" ? "10" : "127") + std::string(".40.0.") + last;
    std::string text = driver + "! 18 " + std::to_string(address.size());
    for (char c : address) {
        text += ' ' + std::to_string(static_cast<int>(c));
    }
    return address.size() % 2 != 0 ? text + " 0" : text;
}

class MisbehavingDevices : public ::testing::TestWithParam<std::string> {
protected:
    // Fills the environment that the vesk calls of the test bodies use, which is what lets one
    // body serve both drivers. A failed assertion or a skip in here keeps GoogleTest from running
    // the body at all.
    void SetUp() override {
        if (GetParam() == "SIM-1") {
            environment = network("short");
            return;
        }
#ifdef DEVSIM_PATH
        std::string error;
        // The simulator has to be up before its configuration is handed to vesk. If it does not
        // start, the assertion leaves SetUp here with the simulator's error text.
        ASSERT_TRUE(devsim.start({std::string(NETWORKS_DIR) + "/short.json"}, error)) << error;
        environment = {"DTL_TORVE_CONFIG=" + devsim.writeConfigFile()};
#else
        GTEST_SKIP() << "no device simulator in this build";
#endif
    }
    // Runs a command that takes one device. The inventory test calls vesk directly, because it
    // names no device, but has to pass the same environment.
    Outcome run(const std::string& command, char last, bool json = false) {
        std::vector<std::string> arguments{command, device(GetParam(), last)};
        if (json) {
            arguments.push_back("--json");
        }
        return vesk(arguments, environment);
    }

    std::vector<std::string> environment;
#ifdef DEVSIM_PATH
    // Belongs to the fixture, so it outlives the vesk runs of the test body. GoogleTest makes a
    // new fixture for each test, so no simulator is shared between tests.
    VeskWrapper::testing::DevsimProcess devsim;
#endif
};

TEST_P(MisbehavingDevices, ShortRepliesAreFailuresWithTheirOwnCode) {
    struct Case {
        const char* name;
        const char* command;
        char device;
        std::string message;
    };
    // Device 5 refuses the request instead of cutting its answer short, so its code is 0x408 and
    // must not be reported as a short reply. Its message also quotes the path as given, which
    // differs between the drivers and is therefore built with device().
    const Case cases[] = {
        {"identity without data", "identity", '1', kShortReply},
        {"identity cut in the serial number", "identity", '2', kShortReply},
        {"name of 36 bytes with 6", "identity", '3', kShortReply},
        {"identity class cut short", "components", '6', kShortReply},
        {"link count cut short", "links", '6', kShortReply},
        {"link count refused", "links", '5',
         "cannot read the Ethernet links of \"" + device(GetParam(), '5') +
             "\": result 0x408 (CIP general status 0x08"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome out = run(c.command, c.device);
        EXPECT_EQ(out.status, 1) << out.err;
        // Nothing may reach standard output, since a script could take half an identity for a
        // whole one.
        EXPECT_EQ(out.out, "");
        EXPECT_NE(out.err.find(c.message), std::string::npos) << out.err;
        EXPECT_EQ(lines(out.err).size(), 1u) << out.err;
    }
}

TEST_P(MisbehavingDevices, NameThatDoesNotConvertIsShownAsItsBytes) {
    const Outcome table = run("identity", '4');
    ASSERT_EQ(table.status, 0) << table.err;
    // The byte 0xE9 followed by a space is not valid UTF-8, so it is printed as the four
    // characters \xE9. The doubled backslash is only C++ spelling.
    EXPECT_NE(table.out.find("DisplayName       string  Caf\\xE9 Drive (not converted)\n"),
              std::string::npos)
        << table.out;

    const Outcome json = run("identity", '4', true);
    ASSERT_EQ(json.status, 0) << json.err;
    const Json name = Json::parse(json.out).at("properties").at("DisplayName");
    // In a raw string C++ leaves both backslashes alone and the JSON parser turns them into one,
    // so this is the same text as in the table. The value stays empty, and "converted" tells that
    // apart from a device with an empty name.
    EXPECT_EQ(name, Json::parse(R"({"type": "string", "value": "", "converted": false,
                                    "bytes": "Caf\\xE9 Drive"})"));
}

TEST_P(MisbehavingDevices, InventoryShowsEachFailureInItsColumn) {
    const Outcome table = vesk({"inventory"}, environment);
    // Rows that hold failures do not make the command fail: the status stays 0 although five of
    // the six devices have an error.
    ASSERT_EQ(table.status, 0) << table.err;
    const auto rows = lines(table.out);
    ASSERT_EQ(rows.size(), 7u) << table.out;
    // One row a device, in address order: 10.40.0.1 to .6.
    for (int i : {1, 2, 3}) {
        // Row 0 is the header, so the row index equals the last part of the address. The JSON
        // devices below count from 0, which makes devices[3] the device in rows[4].
        EXPECT_NE(rows[i].find("error 0x2FFFF (short reply"), std::string::npos) << rows[i];
    }
    EXPECT_NE(rows[4].find("Caf\\xE9 Drive (not converted)"), std::string::npos) << rows[4];
    // Only the link reading failed here: the component count 1 and the status word are still shown
    // around it.
    EXPECT_NE(rows[5].find("  1  error 0x408  -"), std::string::npos) << rows[5];
    EXPECT_NE(rows[6].find("  error 0x2FFFF  error 0x2FFFF  -"), std::string::npos) << rows[6];

    const Outcome json = vesk({"inventory", "--json"}, environment);
    ASSERT_EQ(json.status, 0) << json.err;
    const Json devices = Json::parse(json.out).at("devices");
    ASSERT_EQ(devices.size(), 6u);
    EXPECT_EQ(devices[0].at("result"), 0x2FFFF);
    EXPECT_EQ(devices[0].at("identity"), Json::object());
    EXPECT_EQ(devices[3]["identity"]["DisplayName"]["bytes"], "Caf\\xE9 Drive");
    EXPECT_EQ(devices[4].at("linksResult"), 0x408);
    EXPECT_EQ(devices[5].at("componentsResult"), 0x2FFFF);
    EXPECT_EQ(devices[5].at("linksResult"), 0x2FFFF);
}

// GoogleTest allows only letters, digits and underscores in these names, so the hyphen in the
// driver names rules them out as they are.
INSTANTIATE_TEST_SUITE_P(Drivers, MisbehavingDevices, ::testing::Values("SIM-1", "ENIP-1"),
                         [](const auto& test) { return test.param == "SIM-1" ? "sim" : "enip"; });

}  // namespace
}  // namespace cli
