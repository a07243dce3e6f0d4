// vesk compose on the composition tables: every candidate, in order, as a table and as JSON,
// each judged as a route by its form; exit status 1 when none is well-formed. With --check, the
// host library is asked whether each well-formed one reaches a device.
#include <gtest/gtest.h>

#include "ExpectedInventory.h"
#include "RunVesk.h"

namespace cli {
namespace {

struct Candidate {
    std::string path;
    std::string fault = {};  // empty for a well-formed route
};

struct ComposeCase {
    std::string primary;
    std::string relative;
    std::vector<Candidate> candidates;
};

void PrintTo(const ComposeCase& c, std::ostream* os) {
    *os << c.primary << " + " << c.relative;
}

class Compose : public ::testing::TestWithParam<ComposeCase> {};

TEST_P(Compose, CandidatesInOrderEachJudged) {
    const auto& param = GetParam();
    bool anyValid = false;
    Json expected = Json::array();
    std::vector<std::string> rows;
    for (const auto& candidate : param.candidates) {
        anyValid = anyValid || candidate.fault.empty();
        Json entry{{"path", candidate.path}, {"wellFormed", candidate.fault.empty()}};
        if (!candidate.fault.empty()) {
            entry["reason"] = candidate.fault;
        }
        expected.push_back(entry);
        rows.push_back(candidate.fault.empty() ? "well-formed"
                                               : "not well-formed: " + candidate.fault);
    }
    const Outcome text = vesk({"compose", param.primary, param.relative});
    EXPECT_EQ(text.status, anyValid ? 0 : 1) << text.err;
    const auto lines = cli::lines(text.out);
    ASSERT_EQ(lines.size(), param.candidates.size() + 1) << text.out;
    EXPECT_EQ(lines[0].rfind("CANDIDATE", 0), 0u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Each row: the candidate, blanks, then its judgement.
        const std::string& line = lines[i + 1];
        EXPECT_EQ(line.rfind(param.candidates[i].path, 0), 0u) << line;
        EXPECT_EQ(line.substr(line.size() - rows[i].size()), rows[i]) << line;
    }
    const Outcome json = vesk({"compose", "--json", param.primary, param.relative});
    EXPECT_EQ(json.status, anyValid ? 0 : 1) << json.err;
    EXPECT_EQ(Json::parse(json.out).at("candidates"), expected);
}

const std::string kAddress = "18 12 49 57 50 46 49 54 56 46 49 46 49 48";  // 192.168.1.10
const std::string kBridge = "18 9 49 48 46 49 48 46 48 46 53 0";           // 10.10.0.5

INSTANTIATE_TEST_SUITE_P(
    Tables, Compose,
    ::testing::Values(
        ComposeCase{
            "DRV-1! 1 0 2 3", "1,5", {{"DRV-1! 1 0 2 3 1 5"}, {"DRV-1! 1 0 2 5"}, {"DRV-1! 1 0"}}},
        ComposeCase{"DRV-1! 1 0 2 3",
                    "2,192.168.1.10",
                    {{"DRV-1! 1 0 2 3 " + kAddress}, {"DRV-1! 1 0 2 " + kAddress}, {"DRV-1! 1 0"}}},
        ComposeCase{"DRV-1! 1 0 2 3",
                    "1,0,2,192.168.1.10",
                    {{"DRV-1! 1 0 2 3 1 0 " + kAddress},
                     {"DRV-1! 1 0 2 0 " + kAddress},
                     {"DRV-1! 1 0 " + kAddress},
                     {"DRV-1! 1 " + kAddress},
                     {"DRV-1!"}}},
        ComposeCase{"DRV-1! 1 0 " + kAddress,
                    "1,5",
                    {{"DRV-1! 1 0 " + kAddress + " 1 5"}, {"DRV-1! 1 0 5"}, {"DRV-1! 1 0"}}},
        ComposeCase{"DRV-1! 1 0 2 3", "+1", {{"DRV-1! 1 0 2 4"}}},
        ComposeCase{"DRV-1! 1 0 " + kAddress,
                    "-5",
                    {{"DRV-1! 1 0 18 11 49 57 50 46 49 54 56 46 49 46 53 0"}}},
        // Offsets that leave 0 to 255, in a byte or in an address part.
        ComposeCase{"DRV-1! 1 0 2 3", "-4", {{"DRV-1! 1 0 2 -1", "byte -1 is outside 0-255"}}},
        ComposeCase{"DRV-1! 1 0 2 3", "-,5", {{"DRV-1! 1 0 2 -2", "byte -2 is outside 0-255"}}},
        ComposeCase{
            "DRV-1! 1 0 2 255", "+1,0", {{"DRV-1! 1 0 2 256", "byte 256 is outside 0-255"}}},
        ComposeCase{"SIM-1! " + kBridge,
                    "+251",
                    {{"SIM-1! 18 11 49 48 46 49 48 46 48 46 50 53 54 0",
                      "address 10.10.0.256 has a part outside 0-255"}}},
        ComposeCase{"DRV-1! 1 0 18 11 49 57 50 46 49 54 56 46 49 46 57 0",
                    "+1",
                    {{"DRV-1! 1 0 " + kAddress}}},
        // Link addresses copied into the path as they were given.
        ComposeCase{"DRV-1! 1 0 2 3",
                    "1,256",
                    {{"DRV-1! 1 0 2 3 1 256", "byte 256 is outside 0-255"},
                     {"DRV-1! 1 0 2 256", "byte 256 is outside 0-255"},
                     {"DRV-1! 1 0"}}},
        ComposeCase{
            "DRV-1! 1 0 2 3",
            "1,99999999999999999999",
            {{"DRV-1! 1 0 2 3 1 99999999999999999999",
              "byte 99999999999999999999 is outside 0-255"},
             {"DRV-1! 1 0 2 99999999999999999999", "byte 99999999999999999999 is outside 0-255"},
             {"DRV-1! 1 0"}}},
        // Without "!" the empty driver segment still counts: the last candidate is empty.
        ComposeCase{"3 4", "1 5", {{"3 4 1 5"}, {"3 5"}, {""}}}));

TEST(Compose, NothingComposedIsAnEmptyListAndAFailure) {
    const Outcome json = vesk({"compose", "--json", "SIM-1! 1 0 2 3", "1,x"});
    EXPECT_EQ(json.status, 1);
    EXPECT_EQ(Json::parse(json.out).at("candidates"), Json::array());
    EXPECT_NE(json.err.find("malformed"), std::string::npos) << json.err;
}

// Well-formed is not reachable: through an empty slot a candidate is well-formed and reaches
// nothing. --check tells the two apart, and fails only when no candidate reaches a device.
TEST(Compose, CheckTriesEachWellFormedCandidate) {
    const Outcome slot4 = vesk({"compose", "--check", "SIM-1! " + kBridge, "1,4"});
    EXPECT_EQ(slot4.status, 0) << slot4.err;
    const auto rows = lines(slot4.out);
    ASSERT_EQ(rows.size(), 3u) << slot4.out;
    EXPECT_NE(rows[0].find("ROUTE"), std::string::npos);
    EXPECT_NE(rows[0].find("DEVICE"), std::string::npos);
    EXPECT_NE(rows[1].find("well-formed  reaches TV EB-210 Ethernet Bridge"), std::string::npos)
        << rows[1];
    EXPECT_NE(rows[2].find("well-formed  no device: result 36 (connection failed"),
              std::string::npos)
        << rows[2];

    const Outcome empty = vesk({"compose", "--check", "--json", "SIM-1! " + kBridge, "1,5"});
    EXPECT_EQ(empty.status, 1);
    EXPECT_NE(empty.err.find("reaches a device"), std::string::npos) << empty.err;
    const Json candidates = Json::parse(empty.out).at("candidates");
    ASSERT_EQ(candidates.size(), 2u);
    EXPECT_EQ(candidates[0].at("wellFormed"), true);
    EXPECT_EQ(candidates[0].at("device").at("reaches"), false);
    EXPECT_EQ(candidates[0].at("device").at("result"), 0x401);

    // A candidate that is not well-formed is not tried.
    const Outcome bad = vesk({"compose", "--check", "--json", "SIM-1! " + kBridge, "+251"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_FALSE(Json::parse(bad.out).at("candidates")[0].contains("device")) << bad.out;
}

}  // namespace
}  // namespace cli
