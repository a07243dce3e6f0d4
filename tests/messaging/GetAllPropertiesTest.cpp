// Reading a device component's property bag: the requests sent, the values and their types,
// the defaults of requests that fail, and the failures that leave the bag empty.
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
using testing::Refused;
using testing::Replies;

// Runs GetAllProperties against a scripted device and checks the requests sent, the bag and the
// result. A read creates a handle from the path, asks for the identity, then sends the further
// requests and destroys the handle. A failure up to the identity leaves the bag empty, while a
// later one just puts a default in its place. The provider is one shared instance, so its
// initialised and reset flags outlive a test and must be put back.
constexpr std::int32_t kAll = 0x01;
constexpr std::int32_t kSingle = 0x0E;

// The first byte counts the 16-bit words after it: 2 here, for the class and instance pairs. The
// attribute pair makes it 3 in the paths below.
Bytes identity(std::uint8_t instance) {
    return {2, 0x20, 0x01, 0x24, instance};
}
Bytes attribute(std::uint8_t instance, std::uint8_t id) {
    return {3, 0x20, 0x01, 0x24, instance, 0x30, id};
}
Bytes subMinor(std::uint8_t instance) {
    return attribute(instance, 0x66);
}
Bytes hardware(std::uint8_t instance) {
    return attribute(instance, 0x65);
}
Bytes nvsInfo(std::uint8_t instance) {
    return attribute(instance, 0x64);
}
const Bytes kSecurity = {3, 0x20, 0x5E, 0x24, 0x01, 0x30, 0x01};

// The tests cut this reply by offset: the serial number is in bytes 10-13, the name's length in
// byte 14 and the name from byte 15, 18 bytes in all.
const Bytes kIdentityReply = {0x01, 0x00, 0x0C, 0x00, 0x36, 0x00, 0x14, 0x0B, 0x00,
                              0x04, 0x01, 0x02, 0x00, 0x00, 0x03, 0x41, 0x42, 0x43};

using Entries = std::vector<PropertyBag::Entry>;
// Copying the bag into a vector lets one comparison check keys, values and order together.
Entries entries(const PropertyBag& bag) {
    return Entries(bag.begin(), bag.end());
}

class GetAllProperties : public ::testing::Test {
protected:
    // A device that answers every request of the given component.
    void answerAll(std::uint8_t instance) {
        device.On(kAll, identity(instance), Replies(kIdentityReply));
        device.On(kSingle, subMinor(instance), Replies({0x05, 0x00, 0x00, 0x00}));
        device.On(kSingle, hardware(instance), Replies({7, 9, 0}));
        device.On(kSingle, nvsInfo(instance), Replies({0, 0, 0, 1}));
        device.On(kSingle, kSecurity, Replies({2}));
    }
    PropertyBag read(std::int32_t componentIndex) {
        // No case expects 77, so a result of 0 afterwards shows that the call itself wrote it.
        result = 77;
        return provider.GetAllProperties(u"W!D\\dev", componentIndex, result);
    }

    BrowseProvider& provider = BrowseProvider::Instance();
    testing::ScriptedDevice device;
    testing::FakeClock clock;
    std::uint32_t result = 0;
};

TEST_F(GetAllProperties, FullBagHasThirteenTypedEntriesInOrder) {
    answerAll(2);
    const PropertyBag bag = read(2);
    EXPECT_EQ(result, 0u);
    // The first eight entries come from the identity reply, the other five from the further
    // requests. The hardware reply {7, 9, 0} fills two entries, and its third byte appears
    // nowhere.
    const Entries expected = {
        {u"VendorID", std::uint32_t{1}},
        {u"ProductType", std::uint32_t{12}},
        {u"ProductCode", std::uint32_t{54}},
        {u"DeviceStatus", std::u16string(u"Major Recoverable Fault")},
        {u"SerialNum", std::uint32_t{513}},
        {u"MajorRevision", std::uint32_t{20}},
        {u"MinorRevision", std::uint32_t{11}},
        {u"DisplayName", std::u16string(u"ABC")},
        {u"SubMinorRevision", std::uint32_t{5}},
        {u"HwMajor", std::uint8_t{7}},
        {u"HwMinor", std::uint8_t{9}},
        {u"NVSInfo", std::int32_t{1}},
        {u"EIPSOState", std::int32_t{2}},
    };
    EXPECT_EQ(entries(bag), expected);

    const auto requests = device.Requests();
    // This must stop the test on a mismatch, since the loop below indexes a table of five by the
    // number of requests.
    ASSERT_EQ(requests.size(), 5u);
    // Listed in sending order: identity, sub-minor revision, hardware revision, NVSInfo, security
    // state.
    const std::pair<std::int32_t, std::uint32_t> serviceAndCapacity[] = {
        {kAll, 271}, {kSingle, 4}, {kSingle, 3}, {kSingle, 271}, {kSingle, 1}};
    for (std::size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].service, serviceAndCapacity[i].first) << i;
        EXPECT_EQ(requests[i].replyCapacity, serviceAndCapacity[i].second) << i;
    }
    const auto calls = fakehost::calls();
    ASSERT_FALSE(calls.empty());
    // Creating the handle comes first because the provider is already initialised and no reset is
    // pending. Destroying it comes last, after the final request has finished with it.
    EXPECT_EQ(calls.front().entry, "DTL_CreateDtsaFromPathString");
    EXPECT_EQ(calls.front().text, "W!D\\dev");
    EXPECT_EQ(calls.front().numbers, std::vector<std::uint64_t>{1});  // flags
    EXPECT_EQ(calls.back().entry, "DTL_DestroyDtsa");
    EXPECT_EQ(fakehost::count("DTL_DestroyDtsa"), 1);
}

TEST_F(GetAllProperties, ComponentIndexChoosesTheInstanceAndWhetherNVSInfoIsAsked) {
    struct Case {
        std::int32_t componentIndex;
        std::uint8_t instance;
        bool asksNvsInfo;
    };
    // The instance is a single byte, so -1 becomes 255 and 256 becomes 0, and both still ask for
    // NVSInfo. Index 0 reads instance 1, just as index 1 does.
    const Case cases[] = {
        {0, 1, false}, {1, 1, false}, {2, 2, true}, {-1, 255, false}, {256, 0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.componentIndex);
        fakehost::reset();
        testing::ScriptedDevice fresh;
        // Just the identity is answered. The further requests are still sent, and their defaults
        // bring the bag to 13 entries.
        fresh.On(kAll, identity(c.instance), Replies(kIdentityReply));
        const PropertyBag bag = provider.GetAllProperties(u"W!D\\dev", c.componentIndex, result);
        std::vector<Bytes> expected = {identity(c.instance), subMinor(c.instance),
                                       hardware(c.instance)};
        if (c.asksNvsInfo) {
            expected.push_back(nvsInfo(c.instance));
        }
        expected.push_back(kSecurity);  // the device's own security object, always instance 1
        EXPECT_EQ(fresh.Paths(), expected);
        EXPECT_EQ(bag.size(), 13u);
        if (!c.asksNvsInfo) {
            // An NVSInfo that was not asked for is a 32-bit 2, which sets it apart from the 16-bit
            // 0 of a request that failed.
            EXPECT_EQ(*bag.Find(u"NVSInfo"), PropertyValue(std::int32_t{2}));
        }
    }
}

TEST_F(GetAllProperties, EachFurtherAnswerGivesItsValueOrItsTypedDefault) {
    struct Case {
        const char* name;
        Bytes path;
        Answer answer;
        std::vector<PropertyBag::Entry> expected;
    };
    // A 16-bit zero stands for a value the device did not give. A clear NVSInfo indication gives
    // the same value, so the bag cannot tell the two apart, whereas security state 0 gives a
    // 32-bit zero.
    const PropertyValue notAnswered = std::int16_t{0};
    // Short replies are treated differently by request. A sub-minor revision is padded with zeros,
    // so {0x01, 0x02} reads as 0x0201, and just an empty reply gives the default. The hardware
    // revision needs two bytes, or both its entries become a 32-bit 1. The indication needs four
    // bytes, so {1, 1, 1} counts as not given.
    const Case cases[] = {
        {"sub-minor revision",
         subMinor(2),
         Replies({0x05, 0x00, 0x00, 0x00}),
         {{u"SubMinorRevision", std::uint32_t{5}}}},
        {"sub-minor revision, short reply",
         subMinor(2),
         Replies({0x01, 0x02}),
         {{u"SubMinorRevision", std::uint32_t{0x0201}}}},
        {"sub-minor revision of one byte",
         subMinor(2),
         Replies({0x05}),
         {{u"SubMinorRevision", std::uint32_t{5}}}},
        {"sub-minor revision, empty reply",
         subMinor(2),
         Replies({}),
         {{u"SubMinorRevision", notAnswered}}},
        {"sub-minor revision fails",
         subMinor(2),
         Fails(0x414),
         {{u"SubMinorRevision", notAnswered}}},
        {"hardware revision",
         hardware(2),
         Replies({3, 4, 5}),
         {{u"HwMajor", std::uint8_t{3}}, {u"HwMinor", std::uint8_t{4}}}},
        {"hardware revision of one byte",
         hardware(2),
         Replies({3}),
         {{u"HwMajor", std::int32_t{1}}, {u"HwMinor", std::int32_t{1}}}},
        {"hardware revision, empty reply",
         hardware(2),
         Replies({}),
         {{u"HwMajor", std::int32_t{1}}, {u"HwMinor", std::int32_t{1}}}},
        {"hardware revision fails",
         hardware(2),
         Fails(0x414),
         {{u"HwMajor", std::int32_t{1}}, {u"HwMinor", std::int32_t{1}}}},
        {"indication set", nvsInfo(2), Replies({0, 0, 0, 1}), {{u"NVSInfo", std::int32_t{1}}}},
        {"indication clear", nvsInfo(2), Replies({0, 0, 0, 0}), {{u"NVSInfo", notAnswered}}},
        {"indication of 3 bytes", nvsInfo(2), Replies({1, 1, 1}), {{u"NVSInfo", notAnswered}}},
        {"indication, empty reply", nvsInfo(2), Replies({}), {{u"NVSInfo", notAnswered}}},
        {"indication fails", nvsInfo(2), Fails(0x414), {{u"NVSInfo", notAnswered}}},
        {"security state 0", kSecurity, Replies({0}), {{u"EIPSOState", std::int32_t{0}}}},
        {"security state 5", kSecurity, Replies({5}), {{u"EIPSOState", std::int32_t{0}}}},
        {"security state 2", kSecurity, Replies({2}), {{u"EIPSOState", std::int32_t{2}}}},
        {"security state 3", kSecurity, Replies({3}), {{u"EIPSOState", std::int32_t{1}}}},
        {"security state, empty reply", kSecurity, Replies({}), {{u"EIPSOState", notAnswered}}},
        {"security object missing", kSecurity, Fails(0x405), {{u"EIPSOState", notAnswered}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answerAll(2);
        // The later script replaces the one for the same path, so this has to follow answerAll;
        // the other way round, every case would see the full answers.
        device.On(kSingle, c.path, c.answer);
        const PropertyBag bag = read(2);
        EXPECT_EQ(result, 0u);
        EXPECT_EQ(bag.size(), 13u);
        // A hardware case checks two keys, because one reply feeds both entries.
        for (const auto& [key, value] : c.expected) {
            ASSERT_NE(bag.Find(key), nullptr);
            EXPECT_EQ(*bag.Find(key), value);
        }
    }
}

TEST_F(GetAllProperties, FailuresOfTheFurtherRequestsKeepTheirPlacesInTheBag) {
    device.On(kAll, identity(2), Replies(kIdentityReply));  // nothing else is answered
    const PropertyBag bag = read(2);
    EXPECT_EQ(result, 0u);
    const Entries all = entries(bag);
    ASSERT_EQ(all.size(), 13u);
    // Entries 0 to 7 come from the identity reply, which leaves 13 - 8 = 5 for the defaults.
    const Entries tail(all.begin() + 8, all.end());
    const Entries expected = {
        {u"SubMinorRevision", std::int16_t{0}}, {u"HwMajor", std::int32_t{1}},
        {u"HwMinor", std::int32_t{1}},          {u"NVSInfo", std::int16_t{0}},
        {u"EIPSOState", std::int16_t{0}},
    };
    EXPECT_EQ(tail, expected);
    EXPECT_EQ(fakehost::count("DTL_DestroyDtsa"), 1);
}

TEST_F(GetAllProperties, FailuresBeforeTheIdentityLeaveTheBagEmpty) {
    struct Case {
        const char* name;
        // An empty optional and 0 mean different things: 0 is a refusal that carries no error
        // code.
        std::optional<std::uint32_t> handleError;  // set: the handle is not created
        Answer identityAnswer;
        std::uint32_t result;
        bool resetNeeded;
    };
    // Code 19 asks for a reset whether the handle or the identity request reports it; the other
    // failures do not. A refusal without a code gives result 0 with an empty bag, so a result of 0
    // alone does not prove that properties were read.
    const Case cases[] = {
        {"handle refused, not initialised", 19, Replies(kIdentityReply), 19, true},
        {"handle refused, unknown path", 34, Replies(kIdentityReply), 34, false},
        {"handle refused without a code", 0, Replies(kIdentityReply), 0, false},
        {"identity refused, not initialised", {}, Refused(19), 19, true},
        {"identity with link address to self", {}, Fails(0x401, {0x0318}), 0xFFFF, false},
        {"identity with security configured", {}, Fails(0x401, {0x0330}), 0x1FFFF, false},
        {"identity never answered", {}, Replies({}).Never(), 18, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Forgets the calls of the previous case, so that the count of destroyed handles below
        // covers this case alone.
        fakehost::reset();
        testing::ScriptedDevice fresh;
        if (c.handleError) {
            fresh.FailHandle(*c.handleError);
        }
        fresh.On(kAll, identity(1), c.identityAnswer);
        // The flag lives in the shared provider. Left set by a case with code 19, it would make
        // the next read start with a reset and spoil that case's check of the flag.
        Access::resetNeeded(provider) = false;
        const PropertyBag bag = read(1);
        EXPECT_TRUE(bag.empty());
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(Access::resetNeeded(provider).load(), c.resetNeeded);
        // A refused handle means no request and nothing to destroy. After a failed identity the
        // handle exists, so it must be destroyed once, and no second request may follow.
        EXPECT_EQ(fresh.Requests().size(), c.handleError ? 0u : 1u);
        EXPECT_EQ(fakehost::count("DTL_DestroyDtsa"), c.handleError ? 0 : 1);
    }
}

// An identity reply that ends before the fields it must hold is a failure of its own: nothing
// is made up of the missing bytes, and no further request is sent.
TEST_F(GetAllProperties, IdentityReplyShorterThanItsFieldsLeavesTheBagEmpty) {
    const auto cut = [](std::size_t length) {
        return Bytes(kIdentityReply.begin(),
                     kIdentityReply.begin() + static_cast<std::ptrdiff_t>(length));
    };
    // The length byte promises 36 characters, so a whole reply would need 15 + 36 = 51 bytes, but
    // this one has 21.
    Bytes nameOf36With6 = cut(14);
    nameOf36With6.push_back(36);
    nameOf36With6.insert(nameOf36With6.end(), {'A', 'B', 'C', 'D', 'E', 'F'});
    struct Case {
        const char* name;
        Bytes reply;
    };
    // A whole reply has 15 bytes plus the length of its name. The last case has 17 of the 18 bytes
    // needed, which shows that one missing byte is enough to reject it.
    const Case cases[] = {
        {"empty", {}},
        {"cut in the serial number", cut(12)},
        {"without the name's length byte", cut(14)},
        {"name of 36 with 6 bytes", nameOf36With6},
        {"last name byte missing", cut(kIdentityReply.size() - 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fakehost::reset();
        testing::ScriptedDevice fresh;
        fresh.On(kAll, identity(1), Replies(c.reply));
        // Filled beforehand, so that the empty bytes checked below prove the call clears what an
        // earlier read left.
        ProductNameBytes name{"stale", false};
        result = 77;
        const PropertyBag bag = provider.GetAllProperties(u"W!D\\dev", 1, result, name);
        EXPECT_TRUE(bag.empty());
        EXPECT_EQ(result, ShortReplyResult);
        EXPECT_EQ(name.bytes, "");
        EXPECT_EQ(fresh.Requests().size(), 1u);
        EXPECT_EQ(fakehost::count("DTL_DestroyDtsa"), 1);
    }

    // Exactly the fields, a name of length 0 included, is a whole reply.
    fakehost::reset();
    testing::ScriptedDevice fresh;
    // 14 + 1 = 15 bytes is the shortest reply that is accepted.
    Bytes noName = cut(14);
    noName.push_back(0);
    fresh.On(kAll, identity(1), Replies(noName));
    const PropertyBag bag = read(1);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(bag.size(), 13u);
    EXPECT_EQ(*bag.Find(u"SerialNum"), PropertyValue(std::uint32_t{513}));
}

// The product name's bytes come with the bag, and whether they converted; a name that did
// not keeps the empty DisplayName.
TEST_F(GetAllProperties, ProductNameBytesAndWhetherTheyConverted) {
    struct Case {
        const char* name;
        std::string characters;
        std::u16string displayName;
        std::string bytes;
        bool converted;
    };
    // The bytes keep the trailing blanks that DisplayName loses, but both end at a zero byte. An
    // empty name counts as converted, so the flag tells it from a name that failed to convert,
    // although DisplayName is empty for both.
    const Case cases[] = {
        {"plain", "ABC", u"ABC", "ABC", true},
        {"trailing blanks", "AB  ", u"AB", "AB  ", true},
        {"ends at a zero byte", std::string("A\0B", 3), u"A", "A", true},
        {"does not convert", "Caf\xFF", u"", "Caf\xFF", false},
        {"empty", "", u"", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Takes the 14 bytes ahead of the length byte, then appends a length that matches the
        // characters. For "A\0B" that is 3, so it is the zero byte that ends the name and not the
        // length.
        Bytes reply(kIdentityReply.begin(), kIdentityReply.begin() + 14);
        reply.push_back(static_cast<std::uint8_t>(c.characters.size()));
        reply.insert(reply.end(), c.characters.begin(), c.characters.end());
        device.On(kAll, identity(1), Replies(reply));
        ProductNameBytes name;
        const PropertyBag bag = provider.GetAllProperties(u"W!D\\dev", 1, result, name);
        EXPECT_EQ(result, 0u);
        EXPECT_EQ(*bag.Find(u"DisplayName"), PropertyValue(c.displayName));
        EXPECT_EQ(name.bytes, c.bytes);
        EXPECT_EQ(name.converted, c.converted);
    }
}

TEST_F(GetAllProperties, NotInitialisedAsksNothing) {
    Access::initialized(provider) = false;
    const PropertyBag bag = read(1);
    // Put back before the checks, because later tests use the same provider and would otherwise
    // read nothing.
    Access::initialized(provider) = true;
    EXPECT_TRUE(bag.empty());
    // The call replaced the 77 with 0, so a provider that is not initialised reports no error,
    // just an empty bag.
    EXPECT_EQ(result, 0u);
    EXPECT_TRUE(fakehost::calls().empty());
}

TEST_F(GetAllProperties, PendingResetRunsFirst) {
    answerAll(1);
    Access::resetNeeded(provider) = true;
    EXPECT_EQ(read(1).size(), 13u);
    const auto names = fakehost::callNames();
    // Guards the range below, which would run past the end if fewer than three calls were
    // recorded.
    ASSERT_GE(names.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 3),
              (std::vector<std::string>{"DTL_UNINIT", "DTL_INIT_QMX_EX",
                                        "DTL_CreateDtsaFromPathString"}));
    // The reset clears its own request; otherwise each later read would reset again.
    EXPECT_FALSE(Access::resetNeeded(provider));
}

TEST_F(GetAllProperties, PathsThatAreAbsentOrDoNotConvertGoAsEmptyText) {
    // The second path ends in half of a surrogate pair, which has no conversion. The whole text is
    // then dropped, so not even "W!" is passed on.
    const OptionalText paths[] = {std::nullopt, std::u16string(u"W!\xD800")};
    for (const auto& path : paths) {
        fakehost::reset();
        testing::ScriptedDevice fresh;
        // Refusing the handle ends the read at once, which leaves its creation as the single
        // recorded call and its text as the one to check.
        fresh.FailHandle(34);
        provider.GetAllProperties(path, 1, result);
        const auto calls = fakehost::calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].text, "");
    }
}

}  // namespace
}  // namespace VeskWrapper
