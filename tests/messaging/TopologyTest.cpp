// A device's number of identity instances, and whether two of its Ethernet links are up.
#include <gtest/gtest.h>

#include "BrowseProviderTestAccess.h"
#include "FakeClock.h"
#include "ScriptedDevice.h"

namespace VeskWrapper {
namespace {

using Access = BrowseProviderTestAccess;
using testing::Answer;
using testing::Bytes;
using testing::Fails;
using testing::Replies;

// The first byte counts the 16-bit words after it, the same form from which ScriptedDevice takes 1
// + 2 * ioi[0] bytes: 2 here means 5 bytes in all. A wrong count would record a different path and
// the scripted answer would not be found.
const Bytes kIdentityClass = {2, 0x20, 0x01, 0x24, 0x00};
const Bytes kLinkClass = {3, 0x20, 0xF6, 0x24, 0x00, 0x30, 0x02};
// Differs from kLinkClass only in the fifth byte, so link(0) would equal kLinkClass and replace
// its scripted answer. Links are therefore numbered from 1.
Bytes link(std::uint8_t instance) {
    return {3, 0x20, 0xF6, 0x24, instance, 0x30, 0x02};
}

// The provider comes from Instance() and is not built by the fixture, so a test that clears its
// initialized flag has to set it again before it ends.
class Topology : public ::testing::Test {
protected:
    BrowseProvider& provider = BrowseProvider::Instance();
    testing::ScriptedDevice device;
    testing::FakeClock clock;
};

TEST_F(Topology, NumberOfSubComponentsReadsMaxInstance) {
    struct Case {
        const char* name;
        Answer answer;
        std::int32_t expected;
    };
    // The count is read from the third and fourth bytes, low byte first: 03 00 gives 3 whatever
    // follows, and FF FF gives 65535, not -1. Three bytes lack the high half, so the answer is 0
    // and not a guess of 3.
    const Case cases[] = {
        {"three instances", Replies({0x01, 0x00, 0x03, 0x00, 0x07, 0x00}), 3},
        {"highest number", Replies({0x01, 0x00, 0xFF, 0xFF}), 65535},
        {"reply of 3 bytes", Replies({0x01, 0x00, 0x03}), 0},
        {"empty reply", Replies({}), 0},
        {"request fails", Fails(0x408), 0},
        {"no answer", Replies({}).Never(), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fakehost::reset();
        // Its constructor installs its own hooks over those of the fixture's device, so the
        // provider reaches this one and the recorded requests belong to this case alone.
        testing::ScriptedDevice fresh;
        fresh.On(0x01, kIdentityClass, c.answer);
        EXPECT_EQ(provider.NumberOfSubComponents(u"W!D\\dev"), c.expected);
        const auto requests = fresh.Requests();
        // Fatal on purpose, since requests[0] is read below. Exactly one request also shows that a
        // failed or unanswered one is not sent again.
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].service, 0x01);
        EXPECT_EQ(requests[0].path, kIdentityClass);
        EXPECT_EQ(requests[0].replyCapacity, 271u);
        // The handle is given back on every outcome, including the request that is never answered.
        EXPECT_EQ(fakehost::count("DTL_DestroyDtsa"), 1);
    }
}

// The form with a result says why a count of 0 is not the device's.
TEST_F(Topology, NumberOfSubComponentsSaysWhyItAnsweredZero) {
    struct Case {
        const char* name;
        // When set, creating the handle fails with this error and the scripted answer is never
        // asked for.
        std::optional<std::uint32_t> handleError;
        Answer answer;
        std::int32_t expected;
        std::uint32_t result;
    };
    // Five of these cases answer 0, and only the result separates them: 0 when the device itself
    // said so, ShortReplyResult when the count was incomplete, the request's own status when it
    // failed, 18 when nothing came back, and the handle's error when no handle was made.
    const Case cases[] = {
        {"no instances", {}, Replies({0x01, 0x00, 0x00, 0x00}), 0, 0},
        {"three instances", {}, Replies({0x01, 0x00, 0x03, 0x00}), 3, 0},
        {"reply of 3 bytes", {}, Replies({0x01, 0x00, 0x03}), 0, ShortReplyResult},
        {"empty reply", {}, Replies({}), 0, ShortReplyResult},
        {"request fails", {}, Fails(0x408), 0, 0x408},
        {"no answer", {}, Replies({}).Never(), 0, 18},
        {"unknown path", 34, Replies({0x01, 0x00, 0x03, 0x00}), 0, 34},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fakehost::reset();
        testing::ScriptedDevice fresh;
        if (c.handleError) {
            fresh.FailHandle(*c.handleError);
        }
        fresh.On(0x01, kIdentityClass, c.answer);
        // A start value other than 0 tells a success that writes 0 from a result that was left
        // unwritten.
        std::uint32_t result = 77;
        EXPECT_EQ(provider.NumberOfSubComponents(u"W!D\\dev", result), c.expected);
        EXPECT_EQ(result, c.result);
        // Without a handle there is nothing to destroy.
        EXPECT_EQ(fakehost::count("DTL_DestroyDtsa"), c.handleError ? 0 : 1);
    }
    // An uninitialised provider answers 0 with result 19. The expectations do not leave the test
    // when they fail, so the line that sets the flag again is reached either way.
    Access::initialized(provider) = false;
    std::uint32_t result = 77;
    EXPECT_EQ(provider.NumberOfSubComponents(u"W!D\\dev", result), 0);
    Access::initialized(provider) = true;
    EXPECT_EQ(result, 19u);
}

TEST_F(Topology, NumberOfSubComponentsWithoutADevice) {
    // Error 19 from creating the handle also marks the provider as needing a reset, and no message
    // is sent.
    device.FailHandle(19);
    EXPECT_EQ(provider.NumberOfSubComponents(u"W!D\\dev"), 0);
    EXPECT_TRUE(Access::resetNeeded(provider));
    EXPECT_EQ(fakehost::count("DTL_ASA_MSG_CB"), 0);

    Access::initialized(provider) = false;
    // Drops the calls recorded by the first half, so that the empty list below speaks only for the
    // uninitialised provider, which must not touch the host at all.
    fakehost::reset();
    EXPECT_EQ(provider.NumberOfSubComponents(u"W!D\\dev"), 0);
    Access::initialized(provider) = true;
    EXPECT_TRUE(fakehost::calls().empty());
}

// Links are asked in ascending order until two count as active or the device's number of links is
// reached. A link that cannot be read, or whose reply is too short, counts as active.
TEST_F(Topology, TwoActiveLinksAreCountedAndNoLinkBeyondIsAsked) {
    const Answer active = Replies({0x01, 0x00, 0x00, 0x00});
    // Every bit but the lowest is set, so a check for a nonzero value would wrongly take this link
    // as active: only bit 0 of the first byte decides.
    const Answer inactive = Replies({0xFE, 0xFF, 0xFF, 0xFF});
    const Answer unreadable = Fails(0x414);
    struct Case {
        const char* name;
        Answer maxInstance;
        // May hold more links than the device reports; the extra active ones would change the
        // answer or the paths if they were asked.
        std::vector<Answer> links;  // links 1, 2, ... as the device would answer them
        bool expected;
        std::size_t linksAsked;
    };
    // Only the low byte of the link count is used: {2, 1} is 258 but is taken as 2, so the active
    // links 3 and 4 are not reached and the answer is false. The count must still be two bytes
    // long, as {2} alone asks no link. Statuses 0x40F and 0x41F on the count answer true without
    // asking any link, while 0x416 and silence answer false.
    const Case cases[] = {
        {"no links", Replies({0, 0}), {active, active}, false, 0},
        {"one active link", Replies({1, 0}), {active, active}, false, 1},
        {"one unreadable link", Replies({1, 0}), {unreadable}, false, 1},
        {"two active links", Replies({2, 0}), {active, active}, true, 2},
        {"active and unreadable", Replies({2, 0}), {active, unreadable}, true, 2},
        {"active and inactive", Replies({2, 0}), {active, inactive}, false, 2},
        {"inactive, active, active", Replies({3, 0}), {inactive, active, active}, true, 3},
        {"four links, first two active",
         Replies({4, 0}),
         {active, active, active, active},
         true,
         2},
        {"258 is taken as 2", Replies({2, 1}), {inactive, inactive, active, active}, false, 2},
        {"link flags cut short", Replies({2, 0}), {active, Replies({0x00})}, true, 2},
        {"link flags empty", Replies({2, 0}), {Replies({}), Replies({})}, true, 2},
        {"link count of one byte", Replies({2}), {active, active}, false, 0},
        {"link count empty", Replies({}), {active, active}, false, 0},
        {"privilege violation", Fails(0x40F), {}, true, 0},
        {"vendor specific error", Fails(0x41F), {}, true, 0},
        {"object does not exist", Fails(0x416), {}, false, 0},
        {"no answer", Replies({}).Never(), {}, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fakehost::reset();
        testing::ScriptedDevice fresh;
        fresh.On(0x0E, kLinkClass, c.maxInstance);
        for (std::size_t i = 0; i < c.links.size(); ++i) {
            fresh.On(0x0E, link(static_cast<std::uint8_t>(i + 1)), c.links[i]);
        }
        std::uint32_t result = 77;
        EXPECT_EQ(provider.HasAtLeastTwoActiveEthernetPorts(u"W!D\\dev", result), c.expected);
        // Once a handle exists, result is left as the caller set it, even when the count or a link
        // request fails.
        EXPECT_EQ(result, 77u);

        // The class is asked first, then the links from 1 upwards: linksAsked 2 expects
        // kLinkClass, link(1), link(2). Comparing whole lists also catches a repeated request or
        // one too many.
        std::vector<Bytes> expectedPaths = {kLinkClass};
        for (std::size_t i = 1; i <= c.linksAsked; ++i) {
            expectedPaths.push_back(link(static_cast<std::uint8_t>(i)));
        }
        EXPECT_EQ(fresh.Paths(), expectedPaths);
        for (const auto& request : fresh.Requests()) {
            EXPECT_EQ(request.service, 0x0E);
            EXPECT_EQ(request.replyCapacity, 271u);
        }
        EXPECT_EQ(fakehost::count("DTL_DestroyDtsa"), 1);
    }
}

// The form with a second result gives the same answer and the same `result`, and says why the
// device's number of links is not known.
TEST_F(Topology, ActiveLinksSayWhyTheNumberOfLinksIsNotKnown) {
    struct Case {
        const char* name;
        std::optional<std::uint32_t> handleError;
        Answer maxInstance;
        bool expected;
        // Changes only when the handle cannot be made; failures of the count request show in
        // linkCountResult alone.
        std::uint32_t result;
        std::uint32_t linkCountResult;
    };
    // A true answer does not mean that the count is known: 0x40F answers true and still reports
    // 0x40F. A failed handle answers true as well and puts its error, 34, in both results.
    const Case cases[] = {
        {"two links told", {}, Replies({2, 0}), true, 77, 0},
        {"no links told", {}, Replies({0, 0}), false, 77, 0},
        {"count of one byte", {}, Replies({2}), false, 77, ShortReplyResult},
        {"empty reply", {}, Replies({}), false, 77, ShortReplyResult},
        {"service not supported", {}, Fails(0x408), false, 77, 0x408},
        {"connection failed", {}, Fails(36), false, 77, 36},
        {"no answer", {}, Replies({}).Never(), false, 77, 18},
        {"privilege violation", {}, Fails(0x40F), true, 77, 0x40F},
        {"unknown path", 34, Replies({2, 0}), true, 34, 34},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fakehost::reset();
        testing::ScriptedDevice fresh;
        if (c.handleError) {
            fresh.FailHandle(*c.handleError);
        }
        fresh.On(0x0E, kLinkClass, c.maxInstance);
        // Both links are active, so a false answer can come only from the link count.
        fresh.On(0x0E, link(1), Replies({1, 0, 0, 0}));
        fresh.On(0x0E, link(2), Replies({1, 0, 0, 0}));
        std::uint32_t result = 77;
        std::uint32_t linkCountResult = 77;
        EXPECT_EQ(provider.HasAtLeastTwoActiveEthernetPorts(u"W!D\\dev", result, linkCountResult),
                  c.expected);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(linkCountResult, c.linkCountResult);
        EXPECT_EQ(fakehost::count("DTL_DestroyDtsa"), c.handleError ? 0 : 1);
    }
    // An uninitialised provider answers true, leaves result alone and reports 19 only through
    // linkCountResult.
    Access::initialized(provider) = false;
    std::uint32_t result = 77;
    std::uint32_t linkCountResult = 77;
    EXPECT_TRUE(provider.HasAtLeastTwoActiveEthernetPorts(u"W!D\\dev", result, linkCountResult));
    Access::initialized(provider) = true;
    EXPECT_EQ(result, 77u);
    EXPECT_EQ(linkCountResult, 19u);
}

// Where NumberOfSubComponents falls back to 0 without a device, this question falls back to true.
TEST_F(Topology, ActiveLinksWithoutADeviceAnswerTrue) {
    device.FailHandle(19);
    std::uint32_t result = 77;
    EXPECT_TRUE(provider.HasAtLeastTwoActiveEthernetPorts(u"W!D\\dev", result));
    EXPECT_EQ(result, 19u);
    EXPECT_TRUE(Access::resetNeeded(provider));

    Access::initialized(provider) = false;
    fakehost::reset();
    // The first call wrote 19 here, so the marker is set again to show that the second call writes
    // nothing.
    result = 77;
    EXPECT_TRUE(provider.HasAtLeastTwoActiveEthernetPorts(u"W!D\\dev", result));
    Access::initialized(provider) = true;
    EXPECT_EQ(result, 77u);
    EXPECT_TRUE(fakehost::calls().empty());
}

}  // namespace
}  // namespace VeskWrapper
