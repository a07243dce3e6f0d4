// vesk inventory over the ENIP driver, against the device simulator serving a description: the
// same devices, in the same tree order and with the same values, as the SIM driver reports for
// that description. Only the top-level addresses differ (the simulator maps them into 127/8).
#include <gtest/gtest.h>

#include <cctype>

#include "Devsim.h"
#include "ExpectedInventory.h"
#include "RunVesk.h"

namespace cli {
namespace {

using VeskWrapper::testing::DevsimProcess;

// "SIM-1\10.10.0.5\Backplane\4" as the ENIP driver names it: "ENIP-1\127.10.0.5\Backplane\4".
std::string enipPath(const std::string& simPath) {
    const auto firstHop = simPath.find('\\') + 1;
    const auto firstDot = simPath.find('.', firstHop);
    return "ENIP-1\\127" + simPath.substr(firstDot);
}

struct EnipCase {
    std::string network;  // "plant" or a description in networks/
    std::string jobs;
};

void PrintTo(const EnipCase& c, std::ostream* os) {
    *os << c.network << " --jobs " << c.jobs;
}

class EnipInventoryMatchesSim : public ::testing::TestWithParam<EnipCase> {};

TEST_P(EnipInventoryMatchesSim, SameDevicesAndValues) {
    const auto& param = GetParam();
    const std::string description = param.network == "plant"
                                        ? std::string(PLANT_JSON)
                                        : std::string(NETWORKS_DIR) + "/" + param.network + ".json";
    DevsimProcess devsim;
    std::string error;
    std::vector<std::string> args;
    if (param.network != "plant") {
        args.push_back(description);  // without one, devsim serves its built-in plant
    }
    ASSERT_TRUE(devsim.start(args, error)) << error;

    const Outcome run = vesk({"inventory", "--json", "--jobs", param.jobs},
                             {"DTL_TORVE_CONFIG=" + devsim.writeConfigFile()});
    ASSERT_EQ(run.status, 0) << run.err;

    const Json report = Json::parse(run.out);
    const auto expected = expectedInventory(param.network);
    const Json& devices = report.at("devices");
    ASSERT_EQ(devices.size(), expected.size()) << run.out;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Json& device = devices[i];
        SCOPED_TRACE(expected[i].path);
        const std::string path = device.at("path");
        EXPECT_EQ(path.substr(path.find('!') + 1), enipPath(expected[i].path));
        EXPECT_EQ(device.at("result"), expected[i].result);
        EXPECT_EQ(device.at("identity"), expected[i].identity);
        EXPECT_EQ(device.at("components"), expected[i].components);
        EXPECT_EQ(device.at("twoActiveEthernetLinks"), expected[i].twoActiveLinks);
    }
    EXPECT_EQ(report.at("incomplete"), Json::array());
}

INSTANTIATE_TEST_SUITE_P(Networks, EnipInventoryMatchesSim,
                         ::testing::Values(EnipCase{"plant", "1"}, EnipCase{"plant", "16"},
                                           EnipCase{"cli", "16"}),
                         [](const auto& test) {
                             return test.param.network + "_jobs" + test.param.jobs;
                         });

// Workstation and driver names in any case, through the ENIP driver as through SIM.
TEST(EnipPaths, WorkstationAndDriverNamesInAnyCase) {
    DevsimProcess devsim;
    std::string error;
    ASSERT_TRUE(devsim.start({}, error)) << error;
    const std::vector<std::string> enip{"DTL_TORVE_CONFIG=" + devsim.writeConfigFile()};
    const Outcome root = vesk({"browse", "--json"}, enip);
    ASSERT_EQ(root.status, 0) << root.err;
    std::string lower = Json::parse(root.out)["nodes"][0]["name"];
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    const Outcome devices = vesk({"browse", "--json", lower + "!enip-1"}, enip);
    ASSERT_EQ(devices.status, 0) << devices.err;
    const Json nodes = Json::parse(devices.out).at("nodes");
    ASSERT_FALSE(nodes.empty());
    const std::string path = nodes[0]["properties"]["Path"]["value"];
    EXPECT_EQ(path.substr(path.find('!')), "!ENIP-1\\127.10.0.5");
    const Outcome identity = vesk({"identity", lower + "!Enip-1\\127.10.0.5"}, enip);
    EXPECT_EQ(identity.status, 0) << identity.err;
}

}  // namespace
}  // namespace cli
