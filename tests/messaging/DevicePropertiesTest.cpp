// Decoding of an identity reply: its fields, its product name and its status word.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "TestCodePage.h"
#include "VeskWrapper/DeviceProperties.h"

namespace VeskWrapper {

// Checks how a raw identity reply becomes a PropertyBag, how its status word becomes a condition
// text, and which property names are listed. The helpers build zero-filled replies of
// IdentityReplySize bytes, and LoadProp gets just a pointer to them, so it learns no length from
// its caller. The class here forwards to the status decoder, which lets the tests feed it words
// directly instead of through a reply.
class DevicePropertiesTestAccess {
public:
    static std::u16string FetchStatus(std::uint32_t status) {
        return DeviceProperties::FetchStatus(status);
    }
};

namespace {

using Reply = std::array<std::uint8_t, DeviceProperties::IdentityReplySize>;

// Bytes left out of the list stay 0; the list must fit in the reply, since the copy has no bound
// of its own.
Reply identityReply(std::initializer_list<std::uint8_t> bytes) {
    Reply reply{};
    std::copy(bytes.begin(), bytes.end(), reply.begin());
    return reply;
}

// An identity reply whose fields are 0 and whose product name has the given length byte and
// characters.
Reply withName(std::uint8_t length, const std::string& characters) {
    // The length byte (offset 14) and the characters (from offset 15) are set independently, so a
    // test can make them disagree. Characters beyond the end of the reply are dropped.
    Reply reply{};
    reply[14] = length;
    std::memcpy(reply.data() + 15, characters.data(),
                std::min(characters.size(), reply.size() - 15));
    return reply;
}

TEST(LoadProp, DecodesTheIdentityReply) {
    const Reply reply = identityReply({0x01, 0x00, 0x0C, 0x00, 0x36, 0x00, 0x14, 0x0B, 0x00, 0x04,
                                       0x01, 0x02, 0x00, 0x00, 0x03, 0x41, 0x42, 0x43});
    const PropertyBag bag = DeviceProperties::LoadProp(reply.data());
    // The comparison covers order and types too. Bag order is not byte order: the status (bytes
    // 8-9, 0x0400) and serial number (bytes 10-13, 0x0201 = 513) come before the revisions (bytes
    // 6 and 7).
    const std::vector<PropertyBag::Entry> expected = {
        {u"VendorID", std::uint32_t{1}},
        {u"ProductType", std::uint32_t{12}},
        {u"ProductCode", std::uint32_t{54}},
        {u"DeviceStatus", std::u16string(u"Major Recoverable Fault")},
        {u"SerialNum", std::uint32_t{513}},
        {u"MajorRevision", std::uint32_t{20}},
        {u"MinorRevision", std::uint32_t{11}},
        {u"DisplayName", std::u16string(u"ABC")},
    };
    EXPECT_EQ(std::vector<PropertyBag::Entry>(bag.begin(), bag.end()), expected);
}

TEST(LoadProp, ReadsWideFieldsLittleEndian) {
    // High bits are set in several fields, so a swapped byte order or a sign extension would show:
    // 78 56 34 F2 must give 0xF2345678.
    const Reply reply = identityReply(
        {0xFF, 0xFE, 0x34, 0x12, 0x00, 0x80, 0xFF, 0x00, 0x00, 0x00, 0x78, 0x56, 0x34, 0xF2});
    const PropertyBag bag = DeviceProperties::LoadProp(reply.data());
    EXPECT_EQ(*bag.Find(u"VendorID"), PropertyValue(std::uint32_t{0xFEFF}));
    EXPECT_EQ(*bag.Find(u"ProductType"), PropertyValue(std::uint32_t{0x1234}));
    EXPECT_EQ(*bag.Find(u"ProductCode"), PropertyValue(std::uint32_t{0x8000}));
    EXPECT_EQ(*bag.Find(u"MajorRevision"), PropertyValue(std::uint32_t{255}));
    EXPECT_EQ(*bag.Find(u"SerialNum"), PropertyValue(std::uint32_t{0xF2345678}));
    EXPECT_EQ(*bag.Find(u"DeviceStatus"), PropertyValue(std::u16string()));
}

TEST(LoadProp, ProductNameEndsAtItsLengthItsFirstZeroOrTheBuffer) {
    struct Case {
        const char* name;
        Reply reply;
        std::u16string expected;
    };
    // Blanks are trimmed at the end but kept at the start. One byte that does not convert empties
    // the whole name, so "A\xFF" does not become "A". The length byte tops out at 255, which is
    // why 260 characters give 255.
    const Case cases[] = {
        {"length 0", withName(0, "ABC"), u""},
        {"shorter than the characters", withName(2, "ABC"), u"AB"},
        {"trailing blanks", withName(5, "AB   "), u"AB"},
        {"trailing tab, line feed and no-break space",
         withName(static_cast<std::uint8_t>(4 + std::strlen(testing::kNoBreakSpace)),
                  std::string("AB\t\n") + testing::kNoBreakSpace),
         u"AB"},
        {"leading blanks stay", withName(3, "  A"), u"  A"},
        {"a zero byte ends it", withName(5, std::string("A\0BCD", 5)), u"A"},
        {"does not convert", withName(2, "A\xFF"), u""},
        {"longest name", withName(255, std::string(260, 'x')), std::u16string(255, u'x')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PropertyBag bag = DeviceProperties::LoadProp(c.reply.data());
        EXPECT_EQ(*bag.Find(u"DisplayName"), PropertyValue(c.expected));
    }
}

TEST(FetchStatus, GivesTheMostSevereCondition) {
    struct Case {
        std::uint32_t status;
        std::u16string expected;
    };
    // The highest known bit wins: 0x0C05 has 0x0800, 0x0400, 4 and 1 set and reports 0x0800.
    // Unknown bits are ignored, so 0xF0F4 is decided by its 4, and 0x10000 gives an empty text.
    const Case cases[] = {
        {0x0C05, u"Major Unrecoverable Fault"},
        {0x0800, u"Major Unrecoverable Fault"},
        {0x0700, u"Major Recoverable Fault"},
        {0x0300, u"Minor Unrecoverable Fault"},
        {0x0105, u"Minor Recoverable Fault"},
        {0x0005, u"Configured"},
        {0x0001, u"Owned"},
        {0x00F0, u""},
        {0x0002, u""},
        {0xF0F4, u"Configured"},
        {0x10000, u""},
        {0, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.status);
        EXPECT_EQ(DevicePropertiesTestAccess::FetchStatus(c.status), c.expected);
    }
}

TEST(PropertiesNames, NineKeysInOrderInANewListEachTime) {
    // This list differs from what LoadProp fills in: it has SubMinorRevision and EIPSOState but no
    // DisplayName.
    const std::vector<std::u16string> expected = {
        u"MajorRevision", u"MinorRevision", u"SubMinorRevision", u"ProductCode", u"ProductType",
        u"VendorID",      u"DeviceStatus",  u"SerialNum",        u"EIPSOState"};
    auto first = DeviceProperties::PropertiesNames();
    EXPECT_EQ(first, expected);
    first.clear();
    EXPECT_EQ(DeviceProperties::PropertiesNames(), expected);
}

}  // namespace
}  // namespace VeskWrapper
