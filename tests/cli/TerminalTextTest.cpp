// Text from the network in vesk's human output: control characters escaped so that a name
// cannot break a table row or drive the terminal, and long paths shortened in messages.
#include <gtest/gtest.h>

#include "Table.h"
#include "TerminalText.h"

namespace {

struct EscapeCase {
    std::string text;
    std::string shown;
};

class Printable : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(Printable, EscapesControlCharactersOnly) {
    EXPECT_EQ(vesk::printable(GetParam().text), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Printable,
    ::testing::Values(EscapeCase{"Line 1 PLC", "Line 1 PLC"},
                      EscapeCase{"Förderband Süd \\ \"7\"", "Förderband Süd \\ \"7\""},
                      EscapeCase{"a\tb\nc\rd", "a\\tb\\nc\\rd"},
                      EscapeCase{std::string("\x1b[2J\x7f\0", 6), "\\x1B[2J\\x7F\\x00"},
                      EscapeCase{"next\xc2\x85line", "next\\u0085line"},
                      EscapeCase{"\xc2\xa0nbsp", "\xc2\xa0nbsp"}));

TEST(Table, ControlCharactersKeepEveryRowOnItsLineAndAligned) {
    vesk::Table table({"NAME", "VALUE"});
    table.add({"tab\there", "1"});
    table.add({"new\nline", "2"});
    EXPECT_EQ(table.render(),
              "NAME       VALUE\n"
              "tab\\there  1\n"
              "new\\nline  2\n");
}

TEST(Table, RowsWrittenOneByOneKeepTheWidthsGivenFirst) {
    vesk::Table table({"PATH", "N"});
    table.alignRight(1);
    table.widen(0, 6);
    EXPECT_EQ(table.headerLine(), "PATH    N\n");
    EXPECT_EQ(table.rowLine({"a", "7"}), "a       7\n");
    EXPECT_EQ(table.rowLine({"longer!", "7"}), "longer!  7\n") << "pushes, never cuts";
}

TEST(Shortened, KeepsStartAndEndOfLongText) {
    const std::string exact(vesk::kMessagePathLimit, 'p');
    EXPECT_EQ(vesk::shortened(exact), exact);
    std::string longer = "START";
    for (int i = 0; i < 300; ++i) {
        longer.append("ü");
    }
    longer.append("END");
    const std::string shown = vesk::shortened(longer);
    EXPECT_EQ(vesk::displayWidth(shown), vesk::kMessagePathLimit);
    EXPECT_EQ(shown.rfind("START", 0), 0u);
    EXPECT_EQ(shown.substr(shown.size() - 3), "END");
    EXPECT_NE(shown.find("…"), std::string::npos);
}

}  // namespace
