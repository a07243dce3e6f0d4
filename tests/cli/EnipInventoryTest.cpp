// vesk inventory over the ENIP driver, against the device simulator serving a description: the
// same devices, in the same tree order and with the same values, as the SIM driver reports for
// that description. Only the top-level addresses differ (the simulator maps them into 127/8).
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <memory>

#include "Devsim.h"
#include "ExpectedInventory.h"
#include "FrozenHost.h"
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
    // Text rather than a number, because it is passed on as a command-line argument.
    std::string jobs;
    bool behind = true;  // false: the configuration lists the top-level addresses only
};

// GoogleTest finds this by argument-dependent lookup and uses it to print the parameter of a
// failing case.
void PrintTo(const EnipCase& c, std::ostream* os) {
    *os << c.network << " --jobs " << c.jobs << (c.behind ? "" : " without behind");
}

// devsim's configuration with each host's address alone: what is behind the bridges is
// found through them.
std::string withoutBehind(const DevsimProcess& devsim) {
    Json config = Json::parse(devsim.configJson());
    // The loop takes references, so the assignments change config itself. An entry that is already
    // a plain address is left alone.
    for (auto& host : config["drivers"][0]["hosts"]) {
        if (host.is_object()) {
            // The assignment operator takes its argument by value, so the address is copied out
            // before the object holding it is replaced.
            host = host["address"];
        }
    }
    // A name of its own within devsim's directory, written out in full before the path is returned
    // to the caller.
    const std::string path = devsim.directory() + "/top-level.config.json";
    std::ofstream(path) << config.dump();
    return path;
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
    // The simulator has to be started before its configuration is asked for, since the directory
    // used for the file comes with the start.
    ASSERT_TRUE(devsim.start(args, error)) << error;

    const std::string config = param.behind ? devsim.writeConfigFile() : withoutBehind(devsim);
    const Outcome run =
        vesk({"inventory", "--json", "--jobs", param.jobs}, {"DTL_TORVE_CONFIG=" + config});
    ASSERT_EQ(run.status, 0) << run.err;

    const Json report = Json::parse(run.out);
    const auto expected = expectedInventory(param.network);
    const Json& devices = report.at("devices");
    // This must stop the test on a mismatch, because the loop below indexes both lists by the same
    // i.
    ASSERT_EQ(devices.size(), expected.size()) << run.out;
    // Comparing position by position checks the order of the devices as well as their values, with
    // 16 jobs just as with one.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Json& device = devices[i];
        SCOPED_TRACE(expected[i].path);
        const std::string path = device.at("path");
        // The workstation name before "!" is cut off, as the expected paths start at the driver.
        EXPECT_EQ(path.substr(path.find('!') + 1), enipPath(expected[i].path));
        EXPECT_EQ(device.at("result"), expected[i].result);
        EXPECT_EQ(device.at("identity"), expected[i].identity);
        EXPECT_EQ(device.at("components"), expected[i].components);
        EXPECT_EQ(device.at("twoActiveEthernetLinks"), expected[i].twoActiveLinks);
    }
    EXPECT_EQ(report.at("incomplete"), Json::array());
    EXPECT_EQ(report.at("unanswered"), Json::array());
}

INSTANTIATE_TEST_SUITE_P(Networks, EnipInventoryMatchesSim,
                         ::testing::Values(EnipCase{"plant", "1"}, EnipCase{"plant", "16"},
                                           EnipCase{"cli", "16"}, EnipCase{"plant", "16", false},
                                           EnipCase{"cli", "16", false}),
                         [](const auto& test) {
                             // Test names must be unique within the suite. Without the suffix, the
                             // two plant cases with 16 jobs would both be called plant_jobs16.
                             return test.param.network + "_jobs" + test.param.jobs +
                                    (test.param.behind ? "" : "_found");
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
        // tolower is undefined for negative values, which a plain char can hold for bytes above
        // 127.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    const Outcome devices = vesk({"browse", "--json", lower + "!enip-1"}, enip);
    ASSERT_EQ(devices.status, 0) << devices.err;
    const Json nodes = Json::parse(devices.out).at("nodes");
    ASSERT_FALSE(nodes.empty());
    const std::string path = nodes[0]["properties"]["Path"]["value"];
    // The query spelled the driver "enip-1", but the node's own path must come back with the name
    // in capitals.
    EXPECT_EQ(path.substr(path.find('!')), "!ENIP-1\\127.10.0.5");
    const Outcome identity = vesk({"identity", lower + "!Enip-1\\127.10.0.5"}, enip);
    EXPECT_EQ(identity.status, 0) << identity.err;
}

// Configured hosts that do not answer the discovery, one where nothing listens and one that is
// frozen, are named on standard error and in the JSON, never read, marked in the tree, and make
// the exit status 1; every device that answers is read as before.
class UnansweredHosts : public ::testing::Test {
protected:
    // The order matters: the port for the frozen host and the configuration to extend both come
    // from the running simulator.
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(devsim_.start({}, error)) << error;
        frozen_ = std::make_unique<VeskWrapper::testing::FrozenHost>("127.10.0.77", devsim_.port());
        ASSERT_TRUE(frozen_->ok());
        Json config = Json::parse(devsim_.configJson());
        // A reference into config, so the additions below end up in the file that is written.
        Json& entry = config["drivers"][0];
        entry["hosts"].push_back("127.10.0.99");  // nothing listens
        entry["hosts"].push_back("127.10.0.77");
        entry["hosts"].push_back("127.10.1.0/30");  // silent members of a range are expected
        entry["discoveryMs"] = 100;
        const std::string path = devsim_.directory() + "/unanswered.json";
        std::ofstream(path) << config.dump();
        environment_ = {"DTL_TORVE_CONFIG=" + path};
    }

    // The "vesk: unanswered: ..." lines of standard error, after the workstation's "!".
    static std::vector<std::string> unansweredLines(const std::string& err) {
        std::vector<std::string> found;
        for (const std::string& line : lines(err)) {
            if (line.rfind("vesk: unanswered: ", 0) == 0) {
                // Cutting after "!" removes the prefix and the workstation name, which leaves text
                // that can be compared with constants.
                found.push_back(line.substr(line.find('!') + 1));
            }
        }
        return found;
    }

    DevsimProcess devsim_;
    // Held by pointer because it can be created only once devsim_ has a port. Being declared
    // later, it is destroyed before devsim_.
    std::unique_ptr<VeskWrapper::testing::FrozenHost> frozen_;
    std::vector<std::string> environment_;
};

const std::vector<std::string> kUnansweredLines{
    "ENIP-1\\127.10.0.77\" did not answer its driver's discovery",
    "ENIP-1\\127.10.0.99\" did not answer its driver's discovery"};

TEST_F(UnansweredHosts, InventoryNamesThemAndReadsTheOthers) {
    const Outcome json = vesk({"inventory", "--json"}, environment_);
    EXPECT_EQ(json.status, 1);
    EXPECT_EQ(unansweredLines(json.err), kUnansweredLines) << json.err;
    const Json report = Json::parse(json.out);
    // The count is that of the plain plant: unanswered hosts add no device entries, and the
    // failing exit status does not shorten the report.
    EXPECT_EQ(report.at("devices").size(), expectedInventory("plant").size());
    for (const Json& device : report.at("devices")) {
        EXPECT_EQ(device.at("result"), 0) << device.at("path");
    }
    const Json& unanswered = report.at("unanswered");
    ASSERT_EQ(unanswered.size(), 2u) << json.out;
    EXPECT_EQ(unanswered[0].at("address"), "127.10.0.77");
    EXPECT_EQ(unanswered[1].at("address"), "127.10.0.99");
    const std::string path = unanswered[1].at("path");
    EXPECT_EQ(path.substr(path.find('!')), "!ENIP-1\\127.10.0.99");
    EXPECT_EQ(report.at("incomplete"), Json::array());
    EXPECT_EQ(frozen_->connections(), 0) << "an unanswered host is not read";

    const Outcome table = vesk({"inventory"}, environment_);
    EXPECT_EQ(table.status, 1);
    EXPECT_EQ(unansweredLines(table.err), kUnansweredLines) << table.err;
    // One header row and one row for each device of the plant.
    EXPECT_EQ(lines(table.out).size(), 1 + expectedInventory("plant").size());
    EXPECT_EQ(table.out.find("127.10.0.77"), std::string::npos) << "no row for it";
    // The inventory ran twice in this test, once as JSON and once as a table, so at least two
    // datagrams must have arrived.
    EXPECT_GE(frozen_->datagrams(), 2) << "each run's discovery asked the frozen host";
}

TEST_F(UnansweredHosts, BrowseMarksThem) {
    const Outcome tree = vesk({"browse", "--tree"}, environment_);
    EXPECT_EQ(tree.status, 1);
    EXPECT_EQ(unansweredLines(tree.err), kUnansweredLines) << tree.err;
    const auto treeLines = lines(tree.out);
    // The last host gets the closing corner, and the four blanks before it show that its driver is
    // the last child of the workstation.
    EXPECT_EQ(treeLines.back(), "    └── 127.10.0.99  [did not answer]") << tree.out;
    // The newline straight after the mark rules out further text on that row.
    EXPECT_NE(tree.out.find("├── 127.10.0.77  [did not answer]\n"), std::string::npos) << tree.out;

    // From the root, level 1 is the workstation, level 2 the driver and level 3 its devices, so 3
    // is the least depth that lists these hosts.
    const Outcome table = vesk({"browse", "--depth", "3"}, environment_);
    EXPECT_EQ(table.status, 1);
    std::vector<std::string> marked;
    for (const std::string& line : lines(table.out)) {
        // The surrounding blanks make this match a whole column value rather than part of a longer
        // word.
        if (line.find(" unanswered ") != std::string::npos) {
            marked.push_back(line.substr(line.find('!') + 1));
        }
    }
    ASSERT_EQ(marked.size(), 2u) << table.out;
    // The trailing blank ensures the address ends there, so a longer one with the same start would
    // not match.
    EXPECT_EQ(marked[0].rfind("ENIP-1\\127.10.0.77 ", 0), 0u) << marked[0];

    const Outcome json = vesk({"browse", "--json", "--depth", "3"}, environment_);
    EXPECT_EQ(json.status, 1);
    const Json report = Json::parse(json.out);
    EXPECT_EQ(report.at("unanswered").size(), 2u);
    // The steps go from the workstation to its first driver and then to that driver's devices,
    // where the unanswered hosts stand as nodes of their own kind.
    const Json& devices = report.at("nodes")[0].at("children")[0].at("children");
    EXPECT_EQ(devices.back().at("kind"), "unanswered");
    EXPECT_EQ(devices.back().at("name"), "127.10.0.99");
}

}  // namespace
}  // namespace cli
