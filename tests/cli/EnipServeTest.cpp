// vesk serve over the ENIP driver against the device simulator: the same answers as vesk
// --json gives over the same driver, the inventory stream's rows included.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Devsim.h"
#include "RunVesk.h"
#include "ServeClient.h"

namespace cli {
namespace {

using Json = nlohmann::ordered_json;
using VeskWrapper::testing::DevsimProcess;

// The server and each vesk run get the same environment, hence the same configuration file and the
// same simulator. This is what makes their answers comparable: the test holds no expected values
// of its own, vesk's output is the reference.
TEST(EnipServe, AnswersAsVeskDoesOverTheSameDriver) {
    DevsimProcess devsim;
    std::string error;
    ASSERT_TRUE(devsim.start({}, error)) << error;  // its built-in plant
    const std::vector<std::string> environment{"DTL_TORVE_CONFIG=" + devsim.writeConfigFile()};
    Server server(environment);
    ASSERT_TRUE(server.started()) << server.log();

    const std::string bridge = "ENIP-1\\127.10.0.5";
    for (const auto& [endpoint, path] :
         std::vector<std::pair<std::string, std::string>>{{"browse", "ENIP-1"},
                                                          {"browse", bridge},
                                                          {"identity", bridge},
                                                          {"identity", bridge + "\\Backplane\\0"},
                                                          {"components", bridge + "\\Backplane\\0"},
                                                          {"links", bridge},
                                                          {"cippath", bridge + "\\Backplane\\4"}}) {
        SCOPED_TRACE(endpoint + " " + path);
        const auto got = server.get("/api/" + endpoint, path);
        ASSERT_TRUE(got) << server.log();
        EXPECT_EQ(got->status, 200) << got->body;
        const Outcome expected = vesk({"--json", endpoint, path}, environment);
        ASSERT_EQ(expected.status, 0) << expected.err;
        // Compared as text, not as parsed JSON, so the order of keys, the white space and the
        // final newline must agree too.
        EXPECT_EQ(got->body, expected.out);
    }

    // The empty path pairs with the run of vesk below, which names no path.
    const auto stream = server.get("/api/inventory", "");
    ASSERT_TRUE(stream);
    const Outcome inventory = vesk({"--json", "inventory"}, environment);
    ASSERT_EQ(inventory.status, 0) << inventory.err;
    const Json document = Json::parse(inventory.out);
    // The last event is the whole document; every row before it is one of its devices, in order.
    const std::string endMark = "event: end\ndata: ";
    // Searched from the back because the document comes last.
    const std::size_t end = stream->body.rfind(endMark);
    ASSERT_NE(end, std::string::npos) << stream->body;
    const std::string endData = stream->body.substr(end + endMark.size());
    // The payload ends at the first newline after the mark; JSON text escapes newlines inside its
    // strings, so none can cut it short.
    EXPECT_EQ(Json::parse(endData.substr(0, endData.find('\n'))), document);
    std::size_t rows = 0;
    const std::string rowMark = "event: row\ndata: ";
    for (std::size_t at = stream->body.find(rowMark); at != std::string::npos;
         at = stream->body.find(rowMark, at + 1)) {
        const std::string data = stream->body.substr(at + rowMark.size());
        // Stops the test before an index past the last device is used, should the stream hold more
        // rows than the document.
        ASSERT_LT(rows, document["devices"].size());
        EXPECT_EQ(Json::parse(data.substr(0, data.find('\n'))), document["devices"][rows]);
        ++rows;
    }
    // Catches a stream with too few rows, which the loop alone would pass.
    EXPECT_EQ(rows, document["devices"].size());
    // Two empty inventories would agree as well, and prove nothing.
    EXPECT_GT(rows, 0u);
}

}  // namespace
}  // namespace cli
