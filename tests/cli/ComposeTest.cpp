// vesk compose on the composition tables: every candidate, in order, as text and as JSON.
#include <gtest/gtest.h>

#include "ExpectedInventory.h"
#include "RunVesk.h"

namespace cli {
namespace {

struct ComposeCase {
    std::string primary;
    std::string relative;
    std::vector<std::string> candidates;
};

void PrintTo(const ComposeCase& c, std::ostream* os) {
    *os << c.primary << " + " << c.relative;
}

class Compose : public ::testing::TestWithParam<ComposeCase> {};

TEST_P(Compose, CandidatesInOrder) {
    const auto& param = GetParam();
    const Outcome text = vesk({"compose", param.primary, param.relative});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(lines(text.out), param.candidates);
    const Outcome json = vesk({"compose", "--json", param.primary, param.relative});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(Json::parse(json.out).at("candidates"), Json(param.candidates));
}

const std::string kAddress = "18 12 49 57 50 46 49 54 56 46 49 46 49 48";  // 192.168.1.10

INSTANTIATE_TEST_SUITE_P(
    Tables, Compose,
    ::testing::Values(
        ComposeCase{
            "DRV-1! 1 0 2 3", "1,5", {"DRV-1! 1 0 2 3 1 5", "DRV-1! 1 0 2 5", "DRV-1! 1 0"}},
        ComposeCase{"DRV-1! 1 0 2 3",
                    "2,192.168.1.10",
                    {"DRV-1! 1 0 2 3 " + kAddress, "DRV-1! 1 0 2 " + kAddress, "DRV-1! 1 0"}},
        ComposeCase{"DRV-1! 1 0 2 3",
                    "1,0,2,192.168.1.10",
                    {"DRV-1! 1 0 2 3 1 0 " + kAddress, "DRV-1! 1 0 2 0 " + kAddress,
                     "DRV-1! 1 0 " + kAddress, "DRV-1! 1 " + kAddress, "DRV-1!"}},
        ComposeCase{"DRV-1! 1 0 " + kAddress,
                    "1,5",
                    {"DRV-1! 1 0 " + kAddress + " 1 5", "DRV-1! 1 0 5", "DRV-1! 1 0"}},
        ComposeCase{"DRV-1! 1 0 2 3", "+1", {"DRV-1! 1 0 2 4"}},
        ComposeCase{"DRV-1! 1 0 2 3", "-4", {"DRV-1! 1 0 2 -1"}},
        ComposeCase{"DRV-1! 1 0 2 255", "+1,0", {"DRV-1! 1 0 2 256"}},
        ComposeCase{"DRV-1! 1 0 18 11 49 57 50 46 49 54 56 46 49 46 57 0",
                    "+1",
                    {"DRV-1! 1 0 " + kAddress}},
        // Without "!" the empty driver segment still counts: the last candidate is empty.
        ComposeCase{"3 4", "1 5", {"3 4 1 5", "3 5", ""}}));

}  // namespace
}  // namespace cli
