// vesk inventory and identity against the network descriptions they read: every device in
// tree order, each property with its value and its type.
#include <gtest/gtest.h>

#include <future>

#include "ExpectedInventory.h"
#include "RunVesk.h"

namespace cli {
namespace {

// The browse path after the workstation's "!", which names the machine the test runs on.
std::string afterWorkstation(const std::string& path) {
    return path.substr(path.find('!') + 1);
}

struct InventoryCase {
    std::string network;
    std::string jobs;
};

void PrintTo(const InventoryCase& c, std::ostream* os) {
    *os << c.network << " --jobs " << c.jobs;
}

class InventoryMatchesDescription : public ::testing::TestWithParam<InventoryCase> {};

TEST_P(InventoryMatchesDescription, DevicesInTreeOrderWithTypedValues) {
    const auto& param = GetParam();
    const Outcome run = vesk({"inventory", "--json", "--jobs", param.jobs}, network(param.network));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "") << "nothing on standard error when it is not a terminal";

    const Json report = Json::parse(run.out);
    const auto expected = expectedInventory(param.network);
    const Json& devices = report.at("devices");
    ASSERT_EQ(devices.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Json& device = devices[i];
        SCOPED_TRACE(expected[i].path);
        EXPECT_EQ(afterWorkstation(device.at("path")), expected[i].path);
        EXPECT_EQ(device.at("result"), expected[i].result);
        EXPECT_EQ(device.at("identity"), expected[i].identity);
        EXPECT_EQ(device.at("components"), expected[i].components);
        EXPECT_EQ(device.at("twoActiveEthernetLinks"), expected[i].twoActiveLinks);
    }
    EXPECT_EQ(report.at("incomplete"), Json::array());
    EXPECT_EQ(report.at("unanswered"), Json::array());
}

INSTANTIATE_TEST_SUITE_P(Networks, InventoryMatchesDescription,
                         ::testing::Values(InventoryCase{"plant", "1"},
                                           InventoryCase{"plant", "16"}, InventoryCase{"cli", "1"},
                                           InventoryCase{"cli", "16"}),
                         [](const auto& test) {
                             return test.param.network + "_jobs" + test.param.jobs;
                         });

TEST(Inventory, TableHasOneRowPerDeviceWithItsFailureInWords) {
    const Outcome table = vesk({"inventory"}, network("cli"));
    const Outcome json = vesk({"inventory", "--json"}, network("cli"));
    ASSERT_EQ(table.status, 0) << table.err;
    const auto rows = lines(table.out);
    const Json devices = Json::parse(json.out).at("devices");
    ASSERT_EQ(rows.size(), devices.size() + 1);
    EXPECT_EQ(rows[0].rfind("PATH", 0), 0u);
    for (std::size_t i = 0; i < devices.size(); ++i) {
        EXPECT_EQ(rows[i + 1].rfind(devices[i].at("path").get<std::string>() + " ", 0), 0u)
            << rows[i + 1];
    }
    // UTF-8 names as they are, failures with their code and meaning.
    EXPECT_NE(table.out.find("Förderband Süd"), std::string::npos);
    EXPECT_NE(table.out.find("error 0x408 (CIP general status 0x08: service not supported)"),
              std::string::npos);
    // A status word with none of the conditions (the sensor's is 0) is shown, not left blank;
    // every row's STATUS starts in the header's column.
    const std::size_t status = rows[0].find("STATUS");  // the header is ASCII
    for (const auto& row : rows) {
        // The cell at that column, counting characters (UTF-8 lead bytes), not bytes.
        std::size_t at = 0;
        for (std::size_t seen = 0; at < row.size(); ++at) {
            if ((static_cast<unsigned char>(row[at]) & 0xC0) != 0x80 && seen++ == status) {
                break;
            }
        }
        ASSERT_LT(at, row.size()) << row;
        EXPECT_NE(row[at], ' ') << row;
        if (row.find("192.168.5.7") != std::string::npos) {
            EXPECT_EQ(row.substr(at), "-");
        }
    }
}

TEST(Inventory, ListingThatFailsIsReportedAndTheRestKept) {
    const Outcome run = vesk({"inventory", "--json"}, network("broken"));
    EXPECT_EQ(run.status, 1);
    const Json report = Json::parse(run.out);
    ASSERT_EQ(report.at("devices").size(), 2u);
    EXPECT_EQ(afterWorkstation(report["devices"][1]["path"]), "SIM-1\\10.30.0.2");
    ASSERT_EQ(report.at("incomplete").size(), 1u);
    EXPECT_EQ(afterWorkstation(report["incomplete"][0]["path"]), "SIM-1\\10.30.0.1\\Backplane");
    EXPECT_EQ(report["incomplete"][0]["result"], 35);
    EXPECT_NE(run.err.find("incomplete"), std::string::npos) << run.err;
}

TEST(Inventory, FromAPathReadsThatSubtreeOnly) {
    const Outcome all = vesk({"inventory", "--json"});
    ASSERT_EQ(all.status, 0) << all.err;
    const std::string bridge = Json::parse(all.out)["devices"][0]["path"];  // 10.10.0.5
    const Outcome part = vesk({"inventory", "--json", bridge});
    ASSERT_EQ(part.status, 0) << part.err;
    std::vector<std::string> expected;
    for (const auto& device : expectedInventory("plant")) {
        if (device.path.rfind("SIM-1\\10.10.0.5", 0) == 0) {
            expected.push_back(device.path);
        }
    }
    std::vector<std::string> got;
    const Json report = Json::parse(part.out);
    for (const auto& device : report.at("devices")) {
        got.push_back(afterWorkstation(device.at("path")));
    }
    EXPECT_EQ(got, expected);
}

// A listing spoiled by one reset can meet its node's own one-off 19 when it is done again:
// two 19s in a row are still something a reset recovers from.
TEST(Inventory, TwoNotInitialisedInARowAreRecovered) {
    const Outcome run = vesk({"inventory", "--json"}, network("twice"));
    ASSERT_EQ(run.status, 0) << run.err;
    const Json report = Json::parse(run.out);
    EXPECT_EQ(report.at("incomplete"), Json::array());
    ASSERT_EQ(report.at("devices").size(), 2u) << run.out;
    EXPECT_EQ(report["devices"][1]["displayName"], "Module behind two resets");
}

// The host library's test networks restart a driver, answer "not initialised" once and make
// the library reset the host library after long retry series. Resets cancel the requests of
// every driver; vesk does those operations again, so every run reports the same, and the
// built-in plant (the SIM-1 driver there) just as it does alone.
TEST(Inventory, ResetsOfTheHostLibraryChangeNoRow) {
    const std::vector<std::string> withResets{"DTL_TORVE_CONFIG=" TEST_NETWORKS_CONFIG};
    std::vector<std::future<Outcome>> runs;
    for (int i = 0; i < 3; ++i) {
        runs.push_back(std::async(std::launch::async, [&] {
            return vesk({"inventory", "--json"}, withResets);
        }));
    }
    const Outcome first = runs[0].get();
    ASSERT_EQ(first.status, 0) << first.err;
    for (std::size_t i = 1; i < runs.size(); ++i) {
        const Outcome again = runs[i].get();
        EXPECT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(again.out, first.out) << "run " << i;
    }
    const Json report = Json::parse(first.out);
    EXPECT_EQ(report.at("incomplete"), Json::array());
    Json plant = Json::array();
    for (const Json& device : report.at("devices")) {
        EXPECT_NE(device.at("result"), 19) << device.at("path");
        EXPECT_NE(device.at("result"), 38) << device.at("path");
        if (afterWorkstation(device.at("path")).rfind("SIM-1\\", 0) == 0) {
            plant.push_back(device);
        }
    }
    const Outcome alone = vesk({"inventory", "--json"});
    ASSERT_EQ(alone.status, 0) << alone.err;
    EXPECT_EQ(plant, Json::parse(alone.out).at("devices"));
}

struct ComponentCase {
    std::string network;
    std::string device;  // after the workstation's "!"
    int component;
};

void PrintTo(const ComponentCase& c, std::ostream* os) {
    *os << c.device << " component " << c.component;
}

class IdentityOfComponent : public ::testing::TestWithParam<ComponentCase> {};

TEST_P(IdentityOfComponent, MatchesDescription) {
    const auto& param = GetParam();
    const Outcome browse = vesk({"browse", "--json"}, network(param.network));
    ASSERT_EQ(browse.status, 0) << browse.err;
    const std::string workstation = Json::parse(browse.out)["nodes"][0]["name"];
    const std::string path = workstation + "!" + param.device;
    const Outcome run =
        vesk({"identity", path, "--component", std::to_string(param.component), "--json"},
             network(param.network));
    const auto expected = expectedIdentity(param.network, param.device, param.component);
    ASSERT_EQ(run.status, expected.result == 0 ? 0 : 1) << run.err;
    if (expected.result == 0) {
        EXPECT_EQ(Json::parse(run.out).at("properties"), expected.identity);
    }
    // The device's number of components, from the same description.
    for (const auto& device : expectedInventory(param.network)) {
        if (device.path == param.device) {
            EXPECT_EQ(vesk({"components", path}, network(param.network)).out,
                      std::to_string(device.components) + "\n");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Components, IdentityOfComponent,
    ::testing::Values(ComponentCase{"plant", "SIM-1\\10.10.0.40", 2},
                      ComponentCase{"plant", "SIM-1\\10.10.0.40", 3},
                      ComponentCase{"plant", "SIM-1\\10.10.0.40", 4},
                      ComponentCase{"cli", "SIM-1\\10.20.0.1\\Backplane\\3", 2},
                      ComponentCase{"cli", "SIM-1\\10.20.0.1\\Backplane\\3", 3}));

}  // namespace
}  // namespace cli
