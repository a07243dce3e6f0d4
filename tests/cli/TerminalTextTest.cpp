// Text from the network in vesk's human output: control and format characters escaped so that
// a name cannot break a table row, drive the terminal, or reorder or hide text, and long paths
// shortened in messages.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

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

// Names that would reorder or hide the text around them on a terminal: every format character
// and the line and paragraph separators come out as escapes; letters of every script, and
// bytes that are not UTF-8, stay as they are.
INSTANTIATE_TEST_SUITE_P(
    HostileNames, Printable,
    ::testing::Values(
        EscapeCase{"Pump \u202E1 evird", "Pump \\u202E1 evird"},
        EscapeCase{"\u2066a\u2067b\u2068c\u2069", "\\u2066a\\u2067b\\u2068c\\u2069"},
        EscapeCase{"\u202A\u202B\u202C\u202D", "\\u202A\\u202B\\u202C\\u202D"},
        EscapeCase{"ze\u200Bro\u200C\u200D\u200E\u200F", "ze\\u200Bro\\u200C\\u200D\\u200E\\u200F"},
        EscapeCase{"\u061C\u00AD\u180E\u2060\u2064\u206F",
                   "\\u061C\\u00AD\\u180E\\u2060\\u2064\\u206F"},
        EscapeCase{"one\u2028two\u2029three", "one\\u2028two\\u2029three"},
        EscapeCase{"\uFEFFbom\uFFF9note\uFFFB", "\\uFEFFbom\\uFFF9note\\uFFFB"},
        EscapeCase{"tag\U000E0041\U000E007F\U0001D173", "tag\\U000E0041\\U000E007F\\U0001D173"},
        EscapeCase{"\u2065\u2070 Ω Привет עברית مرحبا 日本 🙂",
                   "\u2065\u2070 Ω Привет עברית مرحبا 日本 🙂"},
        EscapeCase{"bad\xe2\x80 \xf0\x82\x80\xae \xed\xa0\x80",
                   "bad\xe2\x80 \xf0\x82\x80\xae \xed\xa0\x80"}));

TEST(Table, HostileNamesCannotReorderOrHideTheirRow) {
    vesk::Table table({"NAME", "N"});
    table.add({"\u202Eevil", "1"});
    table.add({"a\u200B\u2066b", "2"});
    table.add({"plain", "3"});
    EXPECT_EQ(table.render(),
              "NAME            N\n"
              "\\u202Eevil      1\n"
              "a\\u200B\\u2066b  2\n"
              "plain           3\n");
}

// JSON keeps the data: a parser reads the original text back, and the terminal sees escapes.
TEST(JsonSafe, FormatCharactersBecomeEscapesOfTheSameText) {
    const std::string name = "\u202Ex\u2066\u2028y\U000E0041\u00ADz \x7F\xc2\x85 Ü\n";
    const std::string dumped = nlohmann::json{{"name", name}}.dump(2);
    const std::string safe = vesk::jsonSafe(dumped);
    EXPECT_EQ(nlohmann::json::parse(safe).at("name"), name);
    EXPECT_NE(safe.find("\\u202E"), std::string::npos);
    EXPECT_NE(safe.find("\\uDB40\\uDC41"), std::string::npos) << "a surrogate pair";
    EXPECT_NE(safe.find("\\u007F"), std::string::npos);
    EXPECT_NE(safe.find("Ü"), std::string::npos) << "letters stay as they are";
    for (const char* hidden :
         {"\u202E", "\u2066", "\u2028", "\U000E0041", "\u00AD", "\x7F", "\xc2\x85"}) {
        EXPECT_EQ(safe.find(hidden), std::string::npos) << "nothing hidden is left";
    }
}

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
