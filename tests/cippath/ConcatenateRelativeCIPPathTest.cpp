// Candidate combined paths of a primary CIP path and a relative path.
#include <gtest/gtest.h>

#include <thread>

#include "AsciiText.h"
#include "VeskWrapper/BrowseProvider.h"
#include "cippath/CPathParser.h"

namespace VeskWrapper {
namespace {

using testing::printable;
using testing::u16;

// The lead number 18, the length 12, then the decimal code of each of the 12 characters. An odd
// length would be followed by a 0 as pad. It must stand above the table that uses it, because
// objects in one source file are initialised in the order of their definitions.
const std::string item192_168_1_10 = "18 12 49 57 50 46 49 54 56 46 49 46 49 48";

// An absent path and an empty one are separate inputs, hence the optionals. An empty candidate
// list means that nothing could be composed.
struct CompositionCase {
    std::optional<std::string> primary;
    std::optional<std::string> relative;
    std::vector<std::string> candidates;
};

void PrintTo(const CompositionCase& c, std::ostream* os) {
    *os << (c.primary ? '"' + printable(u16(*c.primary)) + '"' : "absent") << " + "
        << (c.relative ? '"' + printable(u16(*c.relative)) + '"' : "absent");
}

OptionalText optionalText(const std::optional<std::string>& text) {
    return text ? OptionalText(u16(*text)) : std::nullopt;
}

// Contains no test assertion and keeps its state local, so the concurrent test can call it from
// its threads and compare the result there.
std::vector<std::string> compose(const CompositionCase& c) {
    std::vector<std::string> out;
    for (const std::u16string& candidate : BrowseProvider::ConcatenateRelativeCIPPath(
             optionalText(c.primary), optionalText(c.relative))) {
        out.push_back(printable(candidate));
    }
    return out;
}

class ConcatenateRelativeCIPPathTest : public ::testing::TestWithParam<CompositionCase> {};

TEST_P(ConcatenateRelativeCIPPathTest, YieldsTheCandidatesInOrder) {
    EXPECT_EQ(compose(GetParam()), GetParam().candidates);
}

// Candidate k drops the last k segments of the primary route and the first k of the relative one,
// then joins the rest. For 1 0 2 3 and 1,5 that gives 1 0 2 3 1 5, then 1 0 2 5, then 1 0. Port 2
// before an address is not written separately: it and the item that starts with 16 come out as one
// item that starts with 18. An address after port 3 makes the whole composition empty, not just
// one candidate.
const std::vector<CompositionCase> compositions = {
    {"DRV-1! 1 0 2 3", "1,5", {"DRV-1! 1 0 2 3 1 5", "DRV-1! 1 0 2 5", "DRV-1! 1 0"}},
    {"DRV-1! 1 0 2 3",
     "2,192.168.1.10",
     {"DRV-1! 1 0 2 3 " + item192_168_1_10, "DRV-1! 1 0 2 " + item192_168_1_10, "DRV-1! 1 0"}},
    {"DRV-1! 1 0 2 3",
     "1,0,2,192.168.1.10",
     {"DRV-1! 1 0 2 3 1 0 " + item192_168_1_10, "DRV-1! 1 0 2 0 " + item192_168_1_10,
      "DRV-1! 1 0 " + item192_168_1_10, "DRV-1! 1 " + item192_168_1_10, "DRV-1!"}},
    {"DRV-1! 1 0 " + item192_168_1_10,
     "1,5",
     {"DRV-1! 1 0 " + item192_168_1_10 + " 1 5", "DRV-1! 1 0 5", "DRV-1! 1 0"}},
    {"DRV-1! 1 0 2 3", "3,192.168.1.1", {}},
    {"DRV-1! 1 0 2 3", "+1", {"DRV-1! 1 0 2 4"}},
    // Offsets: one candidate, not limited to a byte, extended items follow the new text.
    {"DRV-1! 1 0 2 3", "-4", {"DRV-1! 1 0 2 -1"}},
    {"DRV-1! 1 0 2 3", "+1,0", {"DRV-1! 1 0 2 4"}},
    {"DRV-1! 1 0 " + item192_168_1_10,
     "+1",
     {"DRV-1! 1 0 18 12 49 57 50 46 49 54 56 46 49 46 49 49"}},
    {"DRV-1! 1 0 18 15 50 53 53 46 50 53 53 46 50 53 53 46 50 53 53 0",
     "+1",
     {"DRV-1! 1 0 18 15 50 53 53 46 50 53 53 46 50 53 53 46 50 53 54 0"}},
    {"DRV-1! 1 0 18 8 49 46 50 46 51 46 57 57",
     "+1",
     {"DRV-1! 1 0 18 9 49 46 50 46 51 46 49 48 48 0"}},
    {"DRV-1! 1 0 18 7 49 46 50 46 51 46 48 0", "-1", {"DRV-1! 1 0 18 8 49 46 50 46 51 46 45 49"}},
    // An offset path is not trimmed; a route candidate is.
    {"\tDRV-1! 1 0 2 3", "+1", {"\tDRV-1! 1 0 2 4"}},
    {"\tDRV-1! 1 0 2 3", "1,5", {"DRV-1! 1 0 2 3 1 5", "DRV-1! 1 0 2 5", "DRV-1! 1 0"}},
    // Without a driver prefix the last candidate is empty and still listed.
    {"3 4", "1 5", {"3 4 1 5", "3 5", ""}},
    {"3 4", "+1", {"3 5"}},
    // Nothing to compose.
    {std::nullopt, "1,5", {}},
    {"DRV-1! 1 0 2 3", std::nullopt, {}},
    {"DRV-1! 1 0 2 3", "", {}},
    {"DRV-1! 1 0 2 3", "   ", {}},
    {"", "+1", {}},
    {"DRV-1!", "1,5", {}},
    {"DRV-1! 1 0 2 3", " +1", {}},
    {"DRV-1! 1 0 2 3", "1,0,2,1.2.3.08", {}},
    // Leading zeros can make an address longer than an extended item can hold.
    {"DRV-1! 1 0 2 3", "2,0001.002.003.004", {}},
    {"DRV-1! 1 0 2 3",
     "2,001.002.003.004",
     {"DRV-1! 1 0 2 3 18 15 48 48 49 46 48 48 50 46 48 48 51 46 48 48 52 0",
      "DRV-1! 1 0 2 18 15 48 48 49 46 48 48 50 46 48 48 51 46 48 48 52 0", "DRV-1! 1 0"}},
    // A primary route longer than the relative one: R + 1 candidates.
    {"DRV-1! 1 0 2 3 1 7",
     "1,5",
     {"DRV-1! 1 0 2 3 1 7 1 5", "DRV-1! 1 0 2 3 1 5", "DRV-1! 1 0 2 3"}},
};

INSTANTIATE_TEST_SUITE_P(Table, ConcatenateRelativeCIPPathTest, ::testing::ValuesIn(compositions));

// Two primary segments can be replaced by the two relative ones, so there are three candidates.
// bContinue is 1 after the first two and 0 together with the last, which is still a valid result.
TEST(GetNextValidPath, AfterTheLastCandidateProducesNothing) {
    CPathParser parser;
    ASSERT_EQ(parser.Initialize(u"DRV-1! 1 0 2 3", u"1,5"), 1);
    std::u16string path;
    std::int32_t bContinue = 0;
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(parser.GetNextValidPath(path, bContinue), 1);
        EXPECT_EQ(bContinue, k < 2 ? 1 : 0);
    }
    // Preset so that the check below can tell a cleared path from one that was left alone.
    path = u"stale";
    EXPECT_EQ(parser.GetNextValidPath(path, bContinue), 0);
    EXPECT_EQ(bContinue, 0);
    EXPECT_TRUE(path.empty());
}

TEST(GetNextValidPath, ARejectedCandidateLeavesTheEnumerationWhereItWas) {
    CPathParser parser;
    // Initialize accepts port 3 before an address; only the composition of a candidate rejects it.
    ASSERT_EQ(parser.Initialize(u"DRV-1! 1 0 2 3", u"1,5,3,192.168.1.1"), 1);
    std::u16string path = u"stale";
    // Neither 0 nor 1, so any write to it would show. A rejection clears the path but leaves
    // bContinue and nNextPath alone, unlike the end of the enumeration, which sets bContinue to 0.
    std::int32_t bContinue = 7;
    EXPECT_EQ(parser.GetNextValidPath(path, bContinue), 0);
    EXPECT_TRUE(path.empty());
    EXPECT_EQ(bContinue, 7);
    EXPECT_EQ(parser.nNextPath, 0u);
}

TEST(GetNextValidPath, WithoutInitializeProducesNothing) {
    CPathParser parser;
    std::u16string path;
    std::int32_t bContinue = 1;
    EXPECT_EQ(parser.GetNextValidPath(path, bContinue), 0);
    EXPECT_EQ(bContinue, 0);
    // Set by hand to reach the offset case as well, which must also refuse to work without
    // Initialize.
    parser.bOffsetPath = 1;
    EXPECT_EQ(parser.GetNextValidPath(path, bContinue), 0);
    EXPECT_TRUE(path.empty());
}

// All state lives in the call: compositions on several threads at once give the same results.
TEST(ConcatenateRelativeCIPPath, RunsConcurrentlyWithItself) {
    std::vector<std::thread> threads;
    // One counter per thread, so no lock is needed. The vector must not change its size while
    // threads hold references into it.
    std::vector<int> mismatches(4, 0);
    for (int& count : mismatches) {
        // Capturing count by reference binds to the vector element, not to the loop variable, so
        // it stays valid after this iteration ends.
        threads.emplace_back([&count] {
            for (int round = 0; round < 50; ++round) {
                for (const CompositionCase& c : compositions) {
                    count += compose(c) != c.candidates ? 1 : 0;
                }
            }
        });
    }
    // Joining must come before the counters are read, and a std::thread destroyed while still
    // joinable would end the program.
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace VeskWrapper
