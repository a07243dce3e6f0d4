// Moving the last address of a primary path by a signed amount.
#include <gtest/gtest.h>

#include "AsciiText.h"
#include "cippath/CPathParser.h"

namespace VeskWrapper {
namespace {

using testing::printable;
using testing::u16;

struct OffsetCase {
    std::int32_t kind;  // of the last primary segment
    const char* last;
    std::int32_t offsetKind;
    const char* offsetText;
    const char* result;
};

void PrintTo(const OffsetCase& c, std::ostream* os) {
    *os << '"' << c.last << "\" " << (c.offsetKind == SEG_OFFSET_MINUS ? '-' : '+') << c.offsetText;
}

class CalculateOffsetTest : public ::testing::TestWithParam<OffsetCase> {};

TEST_P(CalculateOffsetTest, ReplacesTheLastSegment) {
    const OffsetCase& c = GetParam();
    CPathParser parser;
    parser.vecRelativePath.push_back({c.offsetKind, u16(c.offsetText)});
    EXPECT_EQ(printable(parser.CalculateOffset({c.kind, u16(c.last)})), c.result);
}

constexpr std::int32_t plus = SEG_OFFSET_PLUS;
constexpr std::int32_t minus = SEG_OFFSET_MINUS;

INSTANTIATE_TEST_SUITE_P(
    Table, CalculateOffsetTest,
    ::testing::Values(
        OffsetCase{SEG_LINK, "3", plus, "1", "4"}, OffsetCase{SEG_LINK, "3", minus, "4", "-1"},
        OffsetCase{SEG_EXT_LINK, "18 12 49 57 50 46 49 54 56 46 49 46 49 48", plus, "1",
                   "18 12 49 57 50 46 49 54 56 46 49 46 49 49"},
        OffsetCase{SEG_EXT_LINK, "18 11 49 57 50 46 49 54 56 46 49 46 57 0", plus, "1",
                   "18 12 49 57 50 46 49 54 56 46 49 46 49 48"},
        OffsetCase{SEG_EXT_LINK, "18 8 49 46 50 46 51 46 57 57", plus, "1",
                   "18 9 49 46 50 46 51 46 49 48 48 0"},
        OffsetCase{SEG_EXT_LINK, "18 12 49 57 50 46 49 54 56 46 49 46 49 48", minus, "10",
                   "18 11 49 57 50 46 49 54 56 46 49 46 48 0"},
        OffsetCase{SEG_EXT_LINK, "18 7 49 46 50 46 51 46 48 0", minus, "1",
                   "18 8 49 46 50 46 51 46 45 49"},
        // 255 + 1 is not limited to a byte; the length stays 15 with its pad.
        OffsetCase{SEG_EXT_LINK, "18 15 50 53 53 46 50 53 53 46 50 53 53 46 50 53 53 0", plus, "1",
                   "18 15 50 53 53 46 50 53 53 46 50 53 53 46 50 53 54 0"},
        // Only the first number after the sign counts; white space before it is skipped.
        OffsetCase{SEG_LINK, "3", plus, "1 0", "4"}, OffsetCase{SEG_LINK, "3", minus, " 2", "1"},
        OffsetCase{SEG_LINK, "abc", plus, "5", "5"},
        // Numbers clamp as a 32-bit long does.
        OffsetCase{SEG_LINK, "4294967296", minus, "1", "2147483646"},
        // A length read from its own number, also after a lead of three characters.
        OffsetCase{SEG_EXT_LINK, "100 7 49 46 50 46 51 46 57 0", plus, "1",
                   "100 8 49 46 50 46 51 46 49 48"},
        OffsetCase{SEG_EXT_LINK, "18 07 49 46 50 46 51 46 57 0", plus, "0",
                   "18 07 49 46 50 46 51 46 57 0"},
        // No full stop among the codes: no last part to move, the item stays as it is,
        // also when the lead number happens to be 46.
        OffsetCase{SEG_EXT_LINK, "18 7 49 50 51 52 53 54 55 0", plus, "1",
                   "18 7 49 50 51 52 53 54 55 0"},
        OffsetCase{SEG_EXT_LINK, "46 7 49 50 51 52 53 54 55 0", plus, "1",
                   "46 7 49 50 51 52 53 54 55 0"},
        OffsetCase{SEG_EXT_LINK, "18", plus, "1", "18"},
        // A last part of more than three characters is read whole; the length changes by
        // the real change in its digit count.
        OffsetCase{SEG_EXT_LINK, "18 10 49 46 50 46 51 46 48 48 57 57", plus, "1",
                   "18 9 49 46 50 46 51 46 49 48 48 0"},
        OffsetCase{SEG_EXT_LINK, "18 11 49 46 50 46 51 46 48 48 48 49 57 0", minus, "19",
                   "18 7 49 46 50 46 51 46 48 0"},
        // A full stop as the last code: the last part is empty and reads as 0.
        OffsetCase{SEG_EXT_LINK, "18 7 49 46 50 46 51 46 46", plus, "5",
                   "18 8 49 46 50 46 51 46 46 53"}));

TEST(CalculateOffset, WithoutAnOffsetSegmentMovesByNothing) {
    const CPathParser parser;
    EXPECT_EQ(printable(parser.CalculateOffset({SEG_LINK, u"7"})), "7");
}

}  // namespace
}  // namespace VeskWrapper
