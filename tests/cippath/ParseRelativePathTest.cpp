// Parsing routes into segment lists, and the whole preparation of a composition.
#include <gtest/gtest.h>

#include "AsciiText.h"
#include "cippath/CPathParser.h"

namespace VeskWrapper {
namespace {

using testing::printable;
using testing::printableSegments;
using testing::Segment;
using testing::u16;

// The length 12 and the 12 character codes without a lead number, because relative routes put 16
// before it and primary routes 18.
const std::string address192_168_1_10 = "12 49 57 50 46 49 54 56 46 49 46 49 48";

// Chooses both the flag passed to ParseRelativePath and the list that must receive the segments.
enum class Route { relative, primary };

// segments also matters when result is 0: what was parsed before the failure stays in the list and
// is compared.
struct RouteCase {
    std::string text;
    Route route;
    std::vector<Segment> segments;
    std::int32_t result;
};

void PrintTo(const RouteCase& c, std::ostream* os) {
    *os << (c.route == Route::primary ? "primary " : "relative ") << '"' << printable(u16(c.text))
        << '"';
}

class ParseRelativePathTest : public ::testing::TestWithParam<RouteCase> {};

// The flag 1 sends segments to vecFullPath and 0 to vecRelativePath. The other list must stay
// empty, as Initialize fills both in one parser.
TEST_P(ParseRelativePathTest, AppendsSegmentsToTheListOfItsRoute) {
    const RouteCase& c = GetParam();
    CPathParser parser;
    const bool primary = c.route == Route::primary;
    EXPECT_EQ(parser.ParseRelativePath(u16(c.text), primary ? 1 : 0), c.result);
    EXPECT_EQ(printableSegments(primary ? parser.vecFullPath : parser.vecRelativePath), c.segments);
    EXPECT_TRUE((primary ? parser.vecRelativePath : parser.vecFullPath).empty());
}

// Ports and links alternate, and a route must end with a link: a relative "1 5" succeeds, while
// "1" leaves a lone port and returns 0. A link of 20 is ambiguous, and the next token settles it.
// Before 1, 3 or 5 it is a plain link; before 7 or 9 it starts an extended item of that length. So
// "2 20 9 3" fails with only port 2 stored, because the nine codes are not there. In a primary
// route an extended item after a link gets a port with empty text before it, which keeps the pairs
// complete, but one that opens the route does not.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseRelativePathTest,
    ::testing::Values(
        RouteCase{"1 5", Route::relative, {{SEG_PORT, "1"}, {SEG_LINK, "5"}}, 1},
        RouteCase{"1 0 2 16 " + address192_168_1_10,
                  Route::relative,
                  {{SEG_PORT, "1"},
                   {SEG_LINK, "0"},
                   {SEG_PORT, "2"},
                   {SEG_EXT_LINK, "16 " + address192_168_1_10}},
                  1},
        RouteCase{"2 20 1 3",
                  Route::relative,
                  {{SEG_PORT, "2"}, {SEG_LINK, "20"}, {SEG_PORT, "1"}, {SEG_LINK, "3"}},
                  1},
        RouteCase{"1 20", Route::relative, {{SEG_PORT, "1"}, {SEG_LINK, "20"}}, 1},
        RouteCase{"1", Route::relative, {{SEG_PORT, "1"}}, 0},
        RouteCase{"16 " + address192_168_1_10, Route::relative, {}, 0},
        RouteCase{"1 20 30 1", Route::relative, {{SEG_PORT, "1"}, {SEG_LINK, "20"}}, 0},
        RouteCase{"2 20 9 3", Route::relative, {{SEG_PORT, "2"}}, 0},
        RouteCase{"1 0 2 3",
                  Route::primary,
                  {{SEG_PORT, "1"}, {SEG_LINK, "0"}, {SEG_PORT, "2"}, {SEG_LINK, "3"}},
                  1},
        RouteCase{"18 " + address192_168_1_10 + " 1 0",
                  Route::primary,
                  {{SEG_EXT_LINK, "18 " + address192_168_1_10}, {SEG_PORT, "1"}, {SEG_LINK, "0"}},
                  1},
        RouteCase{"1 0 18 " + address192_168_1_10,
                  Route::primary,
                  {{SEG_PORT, "1"},
                   {SEG_LINK, "0"},
                   {SEG_PORT, ""},
                   {SEG_EXT_LINK, "18 " + address192_168_1_10}},
                  1},
        RouteCase{"1", Route::primary, {{SEG_LINK, "1"}}, 1},
        RouteCase{"1 0 2", Route::primary, {{SEG_PORT, "1"}, {SEG_LINK, "0"}, {SEG_PORT, "2"}}, 0},
        RouteCase{"", Route::primary, {}, 0},
        // Only a single character that begins the primary route is a port there.
        RouteCase{"10 5", Route::primary, {{SEG_LINK, "10"}, {SEG_PORT, "5"}}, 0},
        RouteCase{"18 12 49 57", Route::primary, {}, 0},
        // Empty tokens are skipped, other white space is trimmed from tokens ended by a blank
        // but kept in the last one.
        RouteCase{"1  5", Route::relative, {{SEG_PORT, "1"}, {SEG_LINK, "5"}}, 1},
        RouteCase{" 1 \t 5\t", Route::relative, {{SEG_PORT, "1"}, {SEG_LINK, "5\t"}}, 1},
        RouteCase{"abc 1", Route::relative, {{SEG_PORT, "abc"}, {SEG_LINK, "1"}}, 1},
        RouteCase{"-1 5", Route::relative, {{SEG_PORT, "-1"}, {SEG_LINK, "5"}}, 1},
        // An empty length token reads as 0: link, then a port with empty text.
        RouteCase{"1 20  3",
                  Route::relative,
                  {{SEG_PORT, "1"}, {SEG_LINK, "20"}, {SEG_PORT, ""}, {SEG_LINK, "3"}},
                  1},
        RouteCase{
            "1 20 3 ", Route::relative, {{SEG_PORT, "1"}, {SEG_LINK, "20"}, {SEG_PORT, "3"}}, 0},
        RouteCase{
            "1 20 5", Route::relative, {{SEG_PORT, "1"}, {SEG_LINK, "20"}, {SEG_PORT, "5"}}, 0},
        // The length token is read unsigned with a 32-bit long: -4294967289 is 7.
        RouteCase{"1 20 -4294967289 49 46 50 46 51 46 52 0",
                  Route::relative,
                  {{SEG_PORT, "1"}, {SEG_EXT_LINK, "20 -4294967289 49 46 50 46 51 46 52 0"}},
                  1},
        // The character after the codes is skipped unseen: here it is a digit.
        RouteCase{"1 0 18 7 49 46 50 46 51 46 52 05",
                  Route::primary,
                  {{SEG_PORT, "1"},
                   {SEG_LINK, "0"},
                   {SEG_PORT, ""},
                   {SEG_EXT_LINK, "18 7 49 46 50 46 51 46 52 0"}},
                  1}));

// When result is 0, fullSegments and pathCount are not compared, so the empty list and the 0 in
// those rows say nothing about the parser. The offset flag and the relative segments are compared
// in every row.
struct InitializeCase {
    std::string primary;
    std::string relative;
    std::int32_t result;
    std::int32_t offsetPath;
    std::vector<Segment> relativeSegments;
    std::vector<Segment> fullSegments;
    std::uint32_t pathCount;
};

void PrintTo(const InitializeCase& c, std::ostream* os) {
    *os << '"' << printable(u16(c.primary)) << "\" + \"" << printable(u16(c.relative)) << '"';
}

class InitializeTest : public ::testing::TestWithParam<InitializeCase> {};

TEST_P(InitializeTest, FillsBothListsAndCountsTheCandidates) {
    const InitializeCase& c = GetParam();
    CPathParser parser;
    // Stops the case at a wrong result, since the checks below depend on knowing whether
    // Initialize succeeded.
    ASSERT_EQ(parser.Initialize(u16(c.primary), u16(c.relative)), c.result);
    EXPECT_EQ(parser.bInitialized, c.result);
    // The flag follows the relative path alone: "+1" sets it even where the primary path has no
    // route and Initialize fails.
    EXPECT_EQ(parser.bOffsetPath, c.offsetPath);
    // A bad primary path does not undo the relative segments: "DRV-1!" with "1,5" returns 0 and
    // still leaves port 1 and link 5 in the list.
    EXPECT_EQ(printableSegments(parser.vecRelativePath), c.relativeSegments);
    if (c.result == 1) {
        EXPECT_EQ(printableSegments(parser.vecFullPath), c.fullSegments);
        EXPECT_EQ(parser.nPathCount, c.pathCount);
    }
}

// The driver is a segment like the others, so this route has five, one more than its four numbers.
// The candidate counts below depend on that.
const std::vector<Segment> drv1Route = {
    {SEG_DRIVER, "DRV-1!"}, {SEG_PORT, "1"}, {SEG_LINK, "0"}, {SEG_PORT, "2"}, {SEG_LINK, "3"}};

// The candidate count is the smaller of the relative segments plus one and the primary segments
// with the driver included. Four relative segments against five primary ones give 5, two give 3,
// and "1,5" against a driver with one link is held to 2. An offset counts 2 by the same rule,
// although composing it yields a single candidate. In "1,20, 3" the comma and the blank leave an
// empty token, which reads as length 0, so 20 stays a link and a port with empty text follows.
// Blanks before the driver remain part of its text.
INSTANTIATE_TEST_SUITE_P(
    Table, InitializeTest,
    ::testing::Values(
        InitializeCase{"DRV-1! 1 0 2 3",
                       "1,0,2,192.168.1.10",
                       1,
                       0,
                       {{SEG_PORT, "1"},
                        {SEG_LINK, "0"},
                        {SEG_PORT, "2"},
                        {SEG_EXT_LINK, "16 " + address192_168_1_10}},
                       drv1Route,
                       5},
        InitializeCase{
            "DRV-1! 1 0 2 3", "1,5", 1, 0, {{SEG_PORT, "1"}, {SEG_LINK, "5"}}, drv1Route, 3},
        InitializeCase{"DRV-1! 1 0 2 3", "+1", 1, 1, {{SEG_OFFSET_PLUS, "1"}}, drv1Route, 2},
        InitializeCase{"DRV-1! 1 0 2 3", "-3", 1, 1, {{SEG_OFFSET_MINUS, "3"}}, drv1Route, 2},
        InitializeCase{"DRV-1! 1 0 2 3", "+1,0", 1, 1, {{SEG_OFFSET_PLUS, "1 0"}}, drv1Route, 2},
        // A blank before the sign makes a route of one token, which ends with a port.
        InitializeCase{"DRV-1! 1 0 2 3", " +1", 0, 0, {{SEG_PORT, "+1"}}, {}, 0},
        InitializeCase{"DRV-1! 1 0 2 3",
                       "1,20, 3",
                       1,
                       0,
                       {{SEG_PORT, "1"}, {SEG_LINK, "20"}, {SEG_PORT, ""}, {SEG_LINK, "3"}},
                       drv1Route,
                       5},
        InitializeCase{"DRV-1! 1 0 2 3", "", 0, 0, {}, {}, 0},
        InitializeCase{"DRV-1!", "1,5", 0, 0, {{SEG_PORT, "1"}, {SEG_LINK, "5"}}, {}, 0},
        InitializeCase{"DRV-1!", "+1", 0, 1, {{SEG_OFFSET_PLUS, "1"}}, {}, 0},
        InitializeCase{
            "DRV-1! 18 12 49 57", "1,5", 0, 0, {{SEG_PORT, "1"}, {SEG_LINK, "5"}}, {}, 0},
        InitializeCase{"  DRV-1!  1  ",
                       "1,5",
                       1,
                       0,
                       {{SEG_PORT, "1"}, {SEG_LINK, "5"}},
                       {{SEG_DRIVER, "  DRV-1!"}, {SEG_LINK, "1"}},
                       2},
        // Without "!" the driver segment is empty, still counted, and the text is the route.
        InitializeCase{"3 4",
                       "1 5",
                       1,
                       0,
                       {{SEG_PORT, "1"}, {SEG_LINK, "5"}},
                       {{SEG_DRIVER, ""}, {SEG_PORT, "3"}, {SEG_LINK, "4"}},
                       3},
        // Commas mean nothing in a primary path.
        InitializeCase{"DRV-1! 1,0",
                       "1,5",
                       1,
                       0,
                       {{SEG_PORT, "1"}, {SEG_LINK, "5"}},
                       {{SEG_DRIVER, "DRV-1!"}, {SEG_LINK, "1,0"}},
                       2}));

}  // namespace
}  // namespace VeskWrapper
