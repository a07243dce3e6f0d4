// Exploring and listing children over the scriptable host library: the retry series of the
// children listing, checked by the sequence of host calls, resets and sleeps.
#include <gtest/gtest.h>

#include <deque>
#include <memory>

#include "BrowseProviderTestAccess.h"
#include "FakeClock.h"
#include "FakeHost.h"
#include "HostNodes.h"

namespace VeskWrapper {
namespace {

using Access = BrowseProviderTestAccess;

// A readable trace: children calls as "children(browse,timeout)", resets as "reset".
std::vector<std::string> trace() {
    std::vector<std::string> out;
    for (const auto& call : fakehost::calls()) {
        // Calls to other entry points are left out of the trace. A reset shows once, by its
        // DTL_UNINIT; the initialisation that follows it adds nothing.
        if (call.entry == "DTL_KELPO_GET_CHILDREN") {
            out.push_back("children(" + std::to_string(call.numbers[0]) + "," +
                          std::to_string(call.numbers[1]) + ")");
        } else if (call.entry == "DTL_UNINIT") {
            out.push_back("reset");
        }
    }
    return out;
}

// Each children call answers the next status; a 0 hands back two nodes. (Hooks are copied
// per call, so the statuses live behind a shared pointer.)
void scriptChildren(std::deque<DTL_RETVAL> statuses) {
    auto remaining = std::make_shared<std::deque<DTL_RETVAL>>(std::move(statuses));
    fakehost::hooks().getChildren = [remaining](const char* path, uint32_t, uint32_t,
                                                uint32_t* count, _NodeInfo** nodes) {
        EXPECT_STREQ(path, "WS!SIM-1\\10.0.0.1");
        // Once the script is used up, further calls succeed. A listing that calls more often than
        // expected therefore shows up as extra entries in the trace, not as a crash on an empty
        // queue.
        const DTL_RETVAL status = remaining->empty() ? DTL_SUCCESS : remaining->front();
        if (!remaining->empty()) {
            remaining->pop_front();
        }
        // On a failing status the count and the node pointer stay as the provider set them.
        if (status == DTL_SUCCESS) {
            *count = 2;
            *nodes = testing::hostNodes({"WS!SIM-1\\10.0.0.1\\A", "WS!SIM-1\\10.0.0.1\\B"});
        }
        return status;
    };
}

// One scripted listing and what it must leave behind: statuses is what the host answers, call by
// call, and the fields after it are the expected outcome. The sleeps are only counted, since their
// length is the same throughout.
struct RetryRow {
    const char* name;
    uint32_t timeout;
    std::deque<DTL_RETVAL> statuses;
    std::vector<std::string> trace;
    size_t sleeps;
    uint32_t result;
    size_t records;
    bool resetNeededAfter;
};

// GoogleTest finds this overload by its argument type and uses it to show the parameter; without
// it a failure would print the row's raw bytes.
void PrintTo(const RetryRow& row, std::ostream* out) {
    *out << row.name;
}

class ChildrenRetry : public ::testing::TestWithParam<RetryRow> {};

TEST_P(ChildrenRetry, FollowsTheSeries) {
    const RetryRow& row = GetParam();
    auto& provider = BrowseProvider::Instance();
    // Takes the place of the real clock while the test runs and lists the sleeps asked for, so the
    // retry series costs no waiting time.
    testing::FakeClock clock;
    fakehost::reset();
    // The provider is shared between rows, and one of them ends with this flag set. Left true, it
    // would put a reset in front of the next row's first call.
    Access::resetNeeded(provider) = false;
    scriptChildren(row.statuses);
    uint32_t result = 77;
    const auto records = provider.GetChildren(u"WS!SIM-1\\10.0.0.1", row.timeout, result);
    EXPECT_EQ(trace(), row.trace);
    // The parentheses matter: they build row.sleeps copies of 100, not a list of two numbers.
    EXPECT_EQ(clock.Sleeps(), std::vector<uint32_t>(row.sleeps, 100));
    EXPECT_EQ(result, row.result);
    EXPECT_EQ(records.size(), row.records);
    EXPECT_EQ(Access::resetNeeded(provider), row.resetNeededAfter);
}

// The first call browses and uses the caller's time-out, 500 in these rows. A repeat does not
// browse and has a time-out of its own, 1000, whatever the caller gave.
const std::string first = "children(1,500)";
const std::string retry = "children(0,1000)";

// The counts fit a sleep after each failed repeat, but none after the failed first call. With 24,
// 24, 24, 0 there are three repeats, of which two fail: two sleeps. With six times 24 all five
// repeats fail: five sleeps, with a reset after the fourth and the fifth, and 24 as the result. A
// 19 on a repeat brings the reset forward, while a 19 on the first call ends the listing and only
// leaves the flag set.
INSTANTIATE_TEST_SUITE_P(
    Rows, ChildrenRetry,
    ::testing::Values(
        RetryRow{"Success", 500, {0}, {first}, 0, 0, 2, false},
        RetryRow{"TimeoutZeroAsksWithoutBrowsing", 0, {0}, {"children(0,0)"}, 0, 0, 2, false},
        RetryRow{
            "RetryThenSuccess", 500, {24, 24, 24, 0}, {first, retry, retry, retry}, 2, 0, 2, false},
        RetryRow{"RetryFiveTimes",
                 500,
                 {24, 24, 24, 24, 24, 24},
                 {first, retry, retry, retry, retry, "reset", retry, "reset"},
                 5,
                 24,
                 0,
                 false},
        RetryRow{"RetryThenNotInitialisedResetsAtOnce",
                 500,
                 {24, 19, 0},
                 {first, retry, "reset", retry},
                 1,
                 0,
                 2,
                 false},
        RetryRow{
            "NotInitialisedFirstLeavesTheResetToTheNextCall", 500, {19}, {first}, 0, 19, 0, true},
        RetryRow{"OtherStatusIsPassedOnWithoutRetry", 500, {35}, {first}, 0, 35, 0, false}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(GetChildren, NextCallResetsFirstAfterNineteen) {
    auto& provider = BrowseProvider::Instance();
    testing::FakeClock clock;
    fakehost::reset();
    scriptChildren({19, 0});
    uint32_t result = 0;
    provider.GetChildren(u"WS!SIM-1\\10.0.0.1", 500, result);
    const auto records = provider.GetChildren(u"WS!SIM-1\\10.0.0.1", 500, result);
    // The first listing ends at its 19 without a repeat. The second one resets before it asks, and
    // then starts afresh with the browsing call, not with a repeat.
    EXPECT_EQ(trace(), (std::vector<std::string>{first, "reset", first}));
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(records.size(), 2u);
}

TEST(GetChildren, RecordsCarryTheirCipPathWhereTheirPathConverts) {
    auto& provider = BrowseProvider::Instance();
    fakehost::reset();
    scriptChildren({0});
    // Static, so that the lambdas can use the record and the token without capturing them, and so
    // that both still exist if the hooks outlive this test.
    static dtsa_type route = testing::routeRecord(DTL_DTSA_KIND_CIP_ROUTE, 2, {1, 3});
    static int token = 0;
    fakehost::hooks().createTarget = [](const char* path, uint32_t* error, uint32_t) {
        *error = DTL_E_UNKNOWN_PATH;
        // Just the node ending in \A gets a target. The other one gets null, with the error set,
        // so its conversion fails and its CIP path stays absent while the record itself is still
        // listed.
        return std::string(path).ends_with("\\A") ? reinterpret_cast<target*>(&token) : nullptr;
    };
    // The comma operator writes the empty name first and then returns 0 as the status; the driver
    // name below is done the same way.
    fakehost::hooks().serverName = [](target*, char* b, uint32_t) { return b[0] = 0, 0; };
    fakehost::hooks().driverName = [](target*, char* b, uint32_t n) {
        return snprintf(b, n, "SIM-1"), 0;
    };
    fakehost::hooks().createDtsaFromTarget = [](target*, uint32_t*) { return &route; };
    uint32_t result = 77;
    const auto records = provider.GetChildren(u"WS!SIM-1\\10.0.0.1", 500, result);
    ASSERT_EQ(records.size(), 2u);
    // Built from the driver name, an exclamation mark and the route bytes in decimal: SIM-1 with
    // bytes 1 and 3 gives "SIM-1! 1 3".
    EXPECT_EQ(records[0].CIPPath, u"SIM-1! 1 3");
    EXPECT_FALSE(records[1].CIPPath);
    EXPECT_EQ(records[0].Name, u"A");
}

TEST(GetChildren, NotInitialisedLeavesResultAndCallsNothing) {
    auto& provider = BrowseProvider::Instance();
    fakehost::reset();
    Access::initialized(provider) = false;
    uint32_t result = 77;
    EXPECT_TRUE(provider.GetChildren(u"WS!SIM-1\\10.0.0.1", 500, result).empty());
    EXPECT_EQ(provider.ExploreNode(u"WS!SIM-1"), 0u);
    // Switched on again before the last expectations, since later tests use the same provider.
    Access::initialized(provider) = true;
    EXPECT_EQ(result, 77u);
    EXPECT_TRUE(fakehost::calls().empty());
}

TEST(ExploreNode, ReturnsWhatTheLibraryWroteWhateverItsStatus) {
    auto& provider = BrowseProvider::Instance();
    fakehost::reset();
    // Writes a count and still reports a time-out. ExploreNode must hand back the 12, so the
    // status may not decide what it returns.
    fakehost::hooks().explorePath = [](uint32_t, const char*, uint32_t, uint32_t* found) {
        *found = 12;
        return DTL_E_TIMEOUT;
    };
    EXPECT_EQ(provider.ExploreNode(u"WS!SIM-1"), 12u);
    EXPECT_EQ(provider.ExploreNode(std::nullopt), 12u);
    const auto calls = fakehost::calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].text, "WS!SIM-1");
    EXPECT_EQ(calls[0].numbers, (std::vector<uint64_t>{1, 5000}));
    EXPECT_EQ(calls[1].text, "");  // an absent path goes as the empty text
}

}  // namespace
}  // namespace VeskWrapper
