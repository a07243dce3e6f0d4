// Names from the network that would reorder or hide text on a terminal (bidirectional
// overrides and isolates, zero-width and other invisible format characters, line separators,
// tag characters) reach every human output of vesk as escapes, and its JSON as the same names.
#include <gtest/gtest.h>

#include "ExpectedInventory.h"
#include "RunVesk.h"

namespace cli {
namespace {

// Every such character in networks/hostile.json, as UTF-8.
const std::vector<std::string> kHidden{
    "\u202E", "\u202C", "\u2066", "\u2067", "\u2068", "\u2069", "\u200B",     "\u2028",    "\uFEFF",
    "\u200D", "\u200E", "\u200F", "\u061C", "\u00AD", "\u2029", "\U000E0041", "\U000E007F"};

struct OutputCase {
    std::string name;
    std::vector<std::string> arguments;
};

class HostileNames : public ::testing::TestWithParam<OutputCase> {};

TEST_P(HostileNames, NoOutputCarriesThemRaw) {
    const Outcome run = vesk(GetParam().arguments, network("hostile"));
    ASSERT_EQ(run.status, 0) << run.err;
    for (const std::string& hidden : kHidden) {
        EXPECT_EQ(run.out.find(hidden), std::string::npos) << run.out;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, HostileNames,
    ::testing::Values(OutputCase{"inventory", {"inventory"}},
                      OutputCase{"inventory_json", {"inventory", "--json"}},
                      OutputCase{"tree", {"browse", "--tree"}},
                      OutputCase{"tree_json", {"browse", "--tree", "--json"}},
                      OutputCase{"table", {"browse", "--depth", "4"}},
                      OutputCase{"dot", {"browse", "--dot"}},
                      OutputCase{"identity",
                                 {"identity", "SIM-1! 18 9 49 48 46 51 48 46 48 46 50 0"}}),
    [](const auto& test) { return test.param.name; });

TEST(HostileNamesShown, AsEscapesInTablesAndTreesAndAsThemselvesInJson) {
    const Outcome inventory = vesk({"inventory"}, network("hostile"));
    EXPECT_NE(inventory.out.find("  Pump \\u202E1 evird\\u202C  "), std::string::npos)
        << inventory.out;
    EXPECT_NE(inventory.out.find("  Tag\\U000E0041\\U000E007F\\u2029end  "), std::string::npos)
        << inventory.out;

    const Outcome tree = vesk({"browse", "--tree"}, network("hostile"));
    EXPECT_NE(tree.out.find("│   └── \\u200BB\\u2028\n"), std::string::npos) << tree.out;

    // Columns stay aligned: each row's address starts where the header's ADDRESS does.
    const Outcome table = vesk({"browse", "--depth", "3"}, network("hostile"));
    const auto rows = lines(table.out);
    ASSERT_EQ(rows.size(), 5u) << table.out;
    const std::size_t column = rows[0].find("ADDRESS");
    EXPECT_EQ(rows[3].substr(column), "10.30.0.1");
    EXPECT_EQ(rows[4].substr(column), "10.30.0.2");

    const Outcome json = vesk({"inventory", "--json"}, network("hostile"));
    const Json devices = Json::parse(json.out).at("devices");
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].at("displayName"), "Pump \u202E1 evird\u202C");
    EXPECT_EQ(devices[1].at("identity").at("DisplayName").at("value"),
              "Tag\U000E0041\U000E007F\u2029end");
    EXPECT_NE(json.out.find("\\u202E"), std::string::npos) << "escaped where it stands";
}

}  // namespace
}  // namespace cli
