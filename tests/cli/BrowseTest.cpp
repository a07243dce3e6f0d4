// vesk browse: the box-drawn tree, the Graphviz graph (accepted by dot), typed node
// properties in JSON, and the depth limit.
#include <gtest/gtest.h>

#include <fstream>

#include "ExpectedInventory.h"
#include "RunVesk.h"

namespace cli {
namespace {

// Each test runs vesk browse as a separate command, asserts the exit status first so that a
// failure prints its standard error, then compares standard output with text or JSON written in
// the test. The root node's name is not written down: workstationOf takes it from a first JSON
// run, and the tests put it into expected text and paths. If that first run fails it yields "?",
// so the caller fails on its own comparison.
std::string workstationOf(const std::string& networkName) {
    const Outcome run = vesk({"browse", "--json"}, network(networkName));
    return run.status == 0 ? Json::parse(run.out)["nodes"][0]["name"].get<std::string>() : "?";
}

TEST(Browse, TreeIsDrawnWithBoxLines) {
    const std::string workstation = workstationOf("cli");
    const Outcome run = vesk({"browse", "--tree"}, network("cli"));
    ASSERT_EQ(run.status, 0) << run.err;
    // The match is exact, down to the final newline and the two blanks kept inside "DI-32  ".
    // Children need not be in alphabetical order: B comes after Backplane.
    EXPECT_EQ(run.out, workstation + "\n" + R"(└── SIM-1
    ├── 10.20.0.1 (Förderband Süd)
    │   ├── A
    │   ├── Backplane
    │   │   ├── 1 (DI-32  )
    │   │   │   └── Backplane
    │   │   └── 3 (Drei-Achs-Modul)
    │   │       └── Backplane
    │   └── B
    │       └── 192.168.5.7 (Sensor "north" \ 7)
    │           └── A
    ├── 10.20.0.2 (Refuses everything)
    │   └── A
    ├── 10.20.0.3 (Route to self)
    │   └── A
    ├── 10.20.0.4 (Secured)
    │   └── A
    └── 10.20.0.5 (Faulted drive)
        └── A
)");
}

TEST(Browse, TreeBelowAPathStartsAtThatNode) {
    const std::string workstation = workstationOf("cli");
    const Outcome run =
        vesk({"browse", "--tree", workstation + "!SIM-1\\10.20.0.1\\B"}, network("cli"));
    ASSERT_EQ(run.status, 0) << run.err;
    // The node named by the path is printed bare, without its ancestors or a connector, so its
    // child's connector starts in the first column.
    EXPECT_EQ(run.out, "B\n└── 192.168.5.7 (Sensor \"north\" \\ 7)\n    └── A\n");
}

class DotGraph : public ::testing::TestWithParam<std::string> {};

TEST_P(DotGraph, GraphvizDrawsIt) {
    if (std::string(DOT_PROGRAM).empty()) {
        GTEST_SKIP() << "Graphviz dot is not installed";
    }
    const Outcome graph = vesk({"browse", "--dot"}, network(GetParam()));
    ASSERT_EQ(graph.status, 0) << graph.err;
    // The parameter and the process id keep parallel test processes from writing the same file.
    const std::string file =
        std::string(WORK_DIR) + "/" + GetParam() + "-" + std::to_string(getpid()) + ".dot";
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before dot opens it.
    std::ofstream(file) << graph.out;
    const Outcome svg = run(DOT_PROGRAM, {"-Tsvg", file});
    std::remove(file.c_str());
    EXPECT_EQ(svg.status, 0) << svg.err;
    // A zero status is not enough, since dot can print warnings and still succeed.
    EXPECT_EQ(svg.err, "");
    EXPECT_NE(svg.out.find("<svg"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Networks, DotGraph, ::testing::Values("plant", "cli"));

TEST(Browse, JsonKeepsNodePropertyTypes) {
    const std::string workstation = workstationOf("plant");
    const Outcome run = vesk({"browse", "--json", workstation + "!SIM-1"});
    ASSERT_EQ(run.status, 0) << run.err;
    const Json report = Json::parse(run.out);
    const Json& device = report.at("nodes").at(0);  // 10.10.0.5
    const Json& properties = device.at("properties");
    EXPECT_EQ(device.at("kind"), "device");
    // A list of string-keyed pairs becomes a JSON object, so both the type name and the value must
    // match, with no further keys.
    EXPECT_EQ(properties.at("Type"), Json({{"type", "uint32"}, {"value", 3}}));
    EXPECT_EQ(properties.at("HasChildren"), Json({{"type", "bool"}, {"value", true}}));
    EXPECT_EQ(properties.at("Address"), Json({{"type", "string"}, {"value", "10.10.0.5"}}));
    EXPECT_EQ(properties.at("Display"),
              Json({{"type", "string"}, {"value", "Line 1 Ethernet Bridge"}}));
    const std::string path = properties.at("Path").at("value");
    // The path that browse reports is given to cippath, so the two commands must agree.
    EXPECT_EQ(properties.at("CIPPath").at("value").get<std::string>(),
              lines(vesk({"cippath", path}).out).at(0));
    EXPECT_EQ(device.at("children"), Json::array()) << "one level by default";
}

// --tree with --json: the whole subtree, nested.
TEST(Browse, TreeAsJsonIsTheWholeSubtreeNested) {
    const Outcome tree = vesk({"browse", "--tree", "--json"}, network("cli"));
    ASSERT_EQ(tree.status, 0) << tree.err;
    const Outcome deep = vesk({"browse", "--json", "--depth", "160"}, network("cli"));
    ASSERT_EQ(deep.status, 0) << deep.err;
    EXPECT_EQ(tree.out, deep.out);
    // workstation > SIM-1 > 10.20.0.1 > B > 192.168.5.7 > A
    const Json nodes = Json::parse(tree.out).at("nodes");
    const Json& sensor = nodes[0]["children"][0]["children"][0]["children"][2]["children"][0];
    EXPECT_EQ(sensor.at("name"), "192.168.5.7");
    EXPECT_EQ(sensor.at("children").at(0).at("name"), "A");
}

TEST(Browse, DepthLimitsTheLevelsListed) {
    const std::string driver = workstationOf("plant") + "!SIM-1";
    const Outcome run = vesk({"browse", "--depth", "2", driver});
    ASSERT_EQ(run.status, 0) << run.err;
    std::size_t deepest = 0;
    const auto rows = lines(run.out);
    // Row 0 is the header.
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const std::string path = rows[i].substr(0, rows[i].find(' '));
        ASSERT_EQ(path.rfind(driver + "\\", 0), 0u) << path;
        deepest = std::max<std::size_t>(deepest, std::count(path.begin(), path.end(), '\\'));
    }
    EXPECT_EQ(deepest, 2u) << run.out;
}

}  // namespace
}  // namespace cli
