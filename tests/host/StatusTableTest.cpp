// The status table of the host header is the one source of the codes' names and meanings:
// the networks README shows it row for row, and no code collides with another or with 18,
// which the wrapper keeps for its own wait time-out.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "dtl/dtl.h"

namespace {

struct Status {
    int code;
    std::string name;
    std::string meaning;
};

const std::vector<Status>& table() {
#define STATUS_ROW(code, name, meaning) Status{code, #name, meaning},
    static const std::vector<Status> rows{DTL_STATUS_TABLE(STATUS_ROW)};
#undef STATUS_ROW
    return rows;
}

// A Markdown cell: a literal "|" is written "\|".
std::string cell(const std::string& text) {
    std::string out;
    for (char c : text) {
        out += c == '|' ? std::string("\\|") : std::string(1, c);
    }
    return out;
}

std::string readmeRow(const Status& s) {
    const std::string code = s.code == DTL_E_CIP_BASE ? "0x400 \\| g" : std::to_string(s.code);
    return "| " + code + " | `" + s.name + "` | " + cell(s.meaning) + " |";
}

// The rows of the README's status table, from its header row to the first line that is not a
// table row.
std::vector<std::string> readmeRows() {
    std::ifstream readme(NETWORKS_DIR "/README.md");
    std::vector<std::string> rows;
    bool inTable = false;
    for (std::string line; std::getline(readme, line);) {
        if (line == "| Code | Name | Meaning |") {
            inTable = true;
        } else if (inTable && line.rfind("|---", 0) == 0) {
            continue;
        } else if (inTable && line.rfind("| ", 0) == 0) {
            rows.push_back(line);
        } else if (inTable) {
            break;
        }
    }
    return rows;
}

TEST(StatusTable, ReadmeShowsTheHeaderTableRowForRow) {
    std::vector<std::string> expected;
    for (const auto& s : table()) {
        expected.push_back(readmeRow(s));
    }
    EXPECT_EQ(readmeRows(), expected);
}

TEST(StatusTable, CodesAreDistinctAndKeepClearOfTheWrappersTimeOut) {
    std::set<int> seen;
    for (const auto& s : table()) {
        EXPECT_TRUE(seen.insert(s.code).second) << s.name;
        EXPECT_NE(s.code, 18) << s.name;
        EXPECT_FALSE(s.meaning.empty()) << s.name;
    }
    // The enumerators are the table's: a few pinned values that callers and files rely on.
    EXPECT_EQ(DTL_SUCCESS, 0);
    EXPECT_EQ(DTL_E_NOT_INITIALIZED, 19);
    EXPECT_EQ(DTL_E_RETRY, 24);
    EXPECT_EQ(DTL_E_CONNECTION_LOST, 44);
    EXPECT_EQ(DTL_E_CIP_BASE, 0x400);
}

}  // namespace
