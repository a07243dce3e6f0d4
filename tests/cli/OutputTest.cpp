// How vesk's rows reach a script: through a pipe as soon as each is read, as CSV, filtered,
// and with an exit status that can fail on rows that are errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>

#include <nlohmann/json.hpp>

#include "Csv.h"
#include "ExpectedInventory.h"
#include "RunVesk.h"
#include "TerminalText.h"

namespace cli {
namespace {

// The JSON inventory, written piece by piece as rows are read, is laid out as the whole
// document prints as one value: over names that need escapes, readings that failed (with
// their meanings), a product name that did not convert, and a plain network.
TEST(Output, JsonInventoryIsLaidOutAsOneDocument) {
    using Json = nlohmann::ordered_json;
    for (const char* name : {"hostile", "short", "broken", "cli"}) {
        SCOPED_TRACE(name);
        const Outcome run = vesk({"inventory", "--json"}, network(name));
        ASSERT_FALSE(run.out.empty()) << run.err;
        const Json document = Json::parse(run.out);
        EXPECT_EQ(
            run.out,
            vesk::jsonSafe(document.dump(2, ' ', false, Json::error_handler_t::replace)) + "\n");
    }
}

// Each row goes through the pipe when it is read: the quick device's row arrives while the
// slow one (30 s late) is still being read, whatever the format.
TEST(Output, RowsStreamThroughAPipe) {
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"inventory"}, {"inventory", "--csv"}, {"--json", "inventory"}}) {
        SCOPED_TRACE(command.back());
        const Early early = vesk(command, network("slow"), "Quick Q-1");
        EXPECT_TRUE(early.seen) << early.out;
        EXPECT_TRUE(early.stillRunning) << "the slow device was read already";
        EXPECT_EQ(early.out.find("Slow S-2"), std::string::npos) << early.out;
    }
}

TEST(Csv, FieldsQuotedWhereRfc4180AsksForIt) {
    struct Case {
        std::vector<std::string> fields;
        std::string record;
    };
    const Case cases[] = {
        {{"a", "b c", ""}, "a,b c,\r\n"},
        {{"x,y"}, "\"x,y\"\r\n"},
        {{"Sensor \"north\" \\ 7"}, "\"Sensor \"\"north\"\" \\ 7\"\r\n"},
        {{"two\nlines", "cr\r"}, "\"two\nlines\",\"cr\r\"\r\n"},
        {{"Förderband Süd", "\x1B[31m"}, "Förderband Süd,\x1B[31m\r\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vesk::csvRecord(c.fields), c.record);
    }
}

// The records of RFC 4180 text, fields unquoted.
std::vector<std::vector<std::string>> parseCsv(const std::string& text) {
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> record;
    std::string field;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field.push_back('"');
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field.push_back(c);
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            record.push_back(std::move(field));
            field.clear();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            record.push_back(std::move(field));
            field.clear();
            records.push_back(std::move(record));
            record.clear();
            ++i;
        } else {
            field.push_back(c);
        }
    }
    EXPECT_TRUE(field.empty() && record.empty()) << "text after the last record end";
    return records;
}

// The CSV has the table's columns and the data of the JSON, text as it came (no escapes).
TEST(Csv, InventoryHasTheTablesColumnsAndTheData) {
    const Outcome csv = vesk({"inventory", "--csv"}, network("cli"));
    ASSERT_EQ(csv.status, 0) << csv.err;
    const Outcome table = vesk({"inventory"}, network("cli"));
    const Outcome json = vesk({"--json", "inventory"}, network("cli"));
    const Json devices = Json::parse(json.out).at("devices");
    const auto records = parseCsv(csv.out);
    ASSERT_EQ(records.size(), devices.size() + 1);
    EXPECT_EQ(records[0], (std::vector<std::string>{"PATH", "NAME", "PRODUCT", "VENDOR", "TYPE",
                                                    "CODE", "REVISION", "SERIAL", "COMPONENTS",
                                                    "2 LINKS UP", "STATUS"}));
    const auto tableLines = lines(table.out);
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const auto& record = records[i + 1];
        const Json& device = devices[i];
        SCOPED_TRACE(device.at("path").get<std::string>());
        ASSERT_EQ(record.size(), 11u);
        EXPECT_EQ(record[0], device.at("path"));
        EXPECT_EQ(record[1], device.at("displayName"));
        if (device.at("result") == 0) {
            const Json& identity = device.at("identity");
            EXPECT_EQ(record[2], identity.at("DisplayName").at("value"));
            EXPECT_EQ(record[3], std::to_string(identity.at("VendorID").at("value").get<int>()));
            EXPECT_EQ(record[8], std::to_string(device.at("components").get<int>()));
        } else {
            EXPECT_EQ(record[2], "");
            EXPECT_EQ(record[10].rfind("error ", 0), 0u) << record[10];
        }
        // The same cells as the table's row, where the table needs no escape.
        EXPECT_NE(tableLines.at(i + 1).find(record[10]), std::string::npos);
    }
}

TEST(Csv, BrowseHasTheTablesColumns) {
    const Outcome csv = vesk({"browse", "--csv", "--depth", "2"}, network("cli"));
    ASSERT_EQ(csv.status, 0) << csv.err;
    const Outcome table = vesk({"browse", "--depth", "2"}, network("cli"));
    const auto records = parseCsv(csv.out);
    ASSERT_EQ(records.size(), lines(table.out).size());
    EXPECT_EQ(records[0], (std::vector<std::string>{"PATH", "KIND", "DISPLAY NAME", "ADDRESS"}));
    for (std::size_t i = 1; i < records.size(); ++i) {
        ASSERT_EQ(records[i].size(), 4u);
        EXPECT_EQ(lines(table.out)[i].rfind(records[i][0] + "  ", 0), 0u) << records[i][0];
    }
    EXPECT_EQ(vesk({"browse", "--csv", "--tree"}).status, 2);
    EXPECT_EQ(vesk({"--json", "inventory", "--csv"}).status, 2);
}

std::string lowered(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

std::uint32_t identityNumber(const Json& device, const char* key) {
    return device.at("result") == 0 ? device.at("identity").at(key).at("value").get<std::uint32_t>()
                                    : 0xFFFFFFFFu;
}

// Each filter keeps exactly the rows of the whole inventory that it describes, in order.
TEST(Output, FiltersKeepTheRowsTheyDescribe) {
    struct Case {
        std::string network;
        std::vector<std::string> options;
        std::function<bool(const Json&)> wanted;
    };
    const Case cases[] = {
        {"plant",
         {"--vendor", "883"},
         [](const Json& d) { return identityNumber(d, "VendorID") == 883; }},
        {"plant",
         {"--type", "12"},
         [](const Json& d) { return identityNumber(d, "ProductType") == 12; }},
        {"plant",
         {"--vendor", "1207", "--type", "7"},
         [](const Json& d) {
             return identityNumber(d, "VendorID") == 1207 && identityNumber(d, "ProductType") == 7;
         }},
        {"cli",
         {"--status", "FAULT"},
         [](const Json& d) {
             return d.at("result") == 0 &&
                    lowered(d.at("identity").at("DeviceStatus").at("value")).find("fault") !=
                        std::string::npos;
         }},
        {"cli", {"--errors-only"}, [](const Json& d) { return d.at("result") != 0; }},
        {"cli", {"--status", "error"}, [](const Json& d) { return d.at("result") != 0; }},
        {"cli", {"--vendor", "41", "--errors-only"}, [](const Json&) { return false; }},
    };
    for (const Case& c : cases) {
        const Outcome all = vesk({"--json", "inventory"}, network(c.network));
        ASSERT_EQ(all.status, 0) << all.err;
        std::vector<std::string> expected;
        const Json whole = Json::parse(all.out);
        for (const Json& device : whole.at("devices")) {
            if (c.wanted(device)) {
                expected.push_back(device.at("path"));
            }
        }
        std::vector<std::string> arguments{"--json", "inventory"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const Outcome filtered = vesk(arguments, network(c.network));
        SCOPED_TRACE(arguments.back());
        ASSERT_EQ(filtered.status, 0) << filtered.err;
        std::vector<std::string> got;
        const Json selected = Json::parse(filtered.out);
        for (const Json& device : selected.at("devices")) {
            got.push_back(device.at("path"));
        }
        EXPECT_EQ(got, expected);
        if (c.options.front() != "--vendor" || c.options.size() == 2) {
            EXPECT_FALSE(expected.empty()) << "a case that shows nothing shows too little";
        }
    }
    EXPECT_EQ(vesk({"inventory", "--vendor", "x"}).status, 2);
    EXPECT_EQ(vesk({"inventory", "--type", "65536"}).status, 2);
}

// Rows that are errors leave the exit status 0, unless the script asks to fail on them.
TEST(Output, FailOnErrorCountsTheRowsThatAreErrors) {
    const Outcome quiet = vesk({"inventory"}, network("cli"));
    EXPECT_EQ(quiet.status, 0) << quiet.err;
    const Outcome failing = vesk({"inventory", "--fail-on-error"}, network("cli"));
    EXPECT_EQ(failing.status, 1);
    EXPECT_EQ(failing.out, quiet.out) << "the same rows";
    EXPECT_EQ(failing.err, "vesk: 3 of 8 devices could not be read (wholly or in part)\n");
    // Also when the filters leave the error rows out.
    EXPECT_EQ(vesk({"inventory", "--fail-on-error", "--vendor", "41"}, network("cli")).status, 1);
    const Outcome plant = vesk({"inventory", "--fail-on-error"});
    EXPECT_EQ(plant.status, 0) << plant.err;
}

}  // namespace
}  // namespace cli
