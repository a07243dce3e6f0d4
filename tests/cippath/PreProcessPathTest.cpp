// Checking and rewriting a relative path into blank-separated byte values.
#include <gtest/gtest.h>

#include "AsciiText.h"
#include "cippath/CPathParser.h"

namespace VeskWrapper {
namespace {

using testing::printable;
using testing::u16;

struct PreProcessCase {
    const char* raw;
    bool accepted;
    const char* output;  // what is appended when accepted
};

void PrintTo(const PreProcessCase& c, std::ostream* os) {
    *os << '"' << printable(u16(c.raw)) << '"';
}

class PreProcessPathTest : public ::testing::TestWithParam<PreProcessCase> {};

TEST_P(PreProcessPathTest, AcceptsAndRewritesOrRejectsLeavingTheOutputAlone) {
    const PreProcessCase& c = GetParam();
    std::u16string output = u"kept|";
    const std::int32_t result = CPathParser::PreProcessPath(u16(c.raw), output);
    EXPECT_EQ(result, c.accepted ? 1 : 0);
    EXPECT_EQ(printable(output), std::string("kept|") + (c.accepted ? c.output : ""));
}

INSTANTIATE_TEST_SUITE_P(
    Table, PreProcessPathTest,
    ::testing::Values(
        PreProcessCase{"1,0,2,192.168.1.10", true,
                       "1 0 2 16 12 49 57 50 46 49 54 56 46 49 46 49 48"},
        PreProcessCase{"2,192.168.1.5", true, "2 16 11 49 57 50 46 49 54 56 46 49 46 53 0"},
        PreProcessCase{"1, 3", true, "1  3"}, PreProcessCase{"+1", true, "+1"},
        PreProcessCase{"-3", true, "-3"}, PreProcessCase{"+1,0", true, "+1 0"},
        PreProcessCase{"2,255.255.255.255", true,
                       "2 16 15 50 53 53 46 50 53 53 46 50 53 53 46 50 53 53 0"},
        // Nothing to tokenise.
        PreProcessCase{"", false, ""}, PreProcessCase{",", false, ""},
        PreProcessCase{" ,  ", false, ""},
        // The digit check skips the first token only.
        PreProcessCase{"abc", false, ""}, PreProcessCase{"abc,1", true, "abc 1"},
        PreProcessCase{"1,abc", false, ""}, PreProcessCase{"+", false, ""},
        PreProcessCase{"1,-2", true, "1 -2"}, PreProcessCase{"1,5-3", false, ""},
        PreProcessCase{"1,99999999999", true, "1 99999999999"}, PreProcessCase{" +1", true, " +1"},
        // A tab separates tokens but not the numbers of the digit check.
        PreProcessCase{"1,0\t2", false, ""}, PreProcessCase{"1\t0,2", true, "1\t0 2"},
        PreProcessCase{"1,\t2", true, "1 \t2"},
        // Dotted addresses: three full stops, four parts, each 0 to 255 in its own base.
        PreProcessCase{"1,0,2,1.2.3", false, ""}, PreProcessCase{"1,0,2,1..2.3", false, ""},
        PreProcessCase{"1,0,2,1.2.3.4.", false, ""}, PreProcessCase{"1,0,2,1.2.3.256", false, ""},
        PreProcessCase{"1,0,2,1.2.3.010", true, "1 0 2 16 9 49 46 50 46 51 46 48 49 48 0"},
        PreProcessCase{"1,0,2,1.2.3.08", false, ""},
        PreProcessCase{"0xff.0.0.1,5", true, "16 10 48 120 102 102 46 48 46 48 46 49 5"},
        PreProcessCase{"0x100.0.0.1,5", false, ""}, PreProcessCase{"0xff.0.0.1", false, ""},
        PreProcessCase{"4294967296.0.0.1", false, ""},
        // Only the first address is encoded, but every occurrence of its text.
        PreProcessCase{"1,0,2,10.0.0.1,2,10.0.0.2", true,
                       "1 0 2 16 8 49 48 46 48 46 48 46 49 2 10.0.0.2"},
        PreProcessCase{"2,1.2.3.4,3,11.2.3.45", true,
                       "2 16 7 49 46 50 46 51 46 52 0 3 116 7 49 46 50 46 51 46 52 05"}));

}  // namespace
}  // namespace VeskWrapper
