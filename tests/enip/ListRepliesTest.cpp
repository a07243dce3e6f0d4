// The List replies: exact bytes (the socket address big-endian), round trips, refusal of
// identity items whose lengths do not add up, and the broadcast reply delay.
#include "wire/ListReplies.h"

#include <gtest/gtest.h>

#include "WireBytes.h"
#include "wire/Cpf.h"

using namespace dtl::enip;
using namespace enip_test;

namespace {

// Protocol version and port keep the defaults of IdentityItem, which the expected bytes below show
// as 1 and AF12. The other values are mostly unlike each other, so swapped fields are noticed.
IdentityItem sampleItem() {
    IdentityItem item;
    item.address = 0x7F0A0005;  // 127.10.0.5
    item.vendorId = 1;
    item.deviceType = 0x0C;
    item.productCode = 0x0037;
    item.revisionMajor = 2;
    item.revisionMinor = 3;
    item.status = 0x0030;
    item.serialNumber = 0x12345678;
    item.productName = "ABC";
    item.state = 3;
    return item;
}

// The sample item's data (34 + 3 bytes) after its CPF item header.
const Bytes kSampleItemData =
    hex("01 00  00 02 AF 12 7F 0A 00 05  00 00 00 00 00 00 00 00  01 00 0C 00 37 00  02 03"
        "30 00  78 56 34 12  03 41 42 43  03");

// Compares field by field so that a failure names the field that differs. A field added to
// IdentityItem must be added here too, or the round trips will not notice its loss.
void expectSameItem(const IdentityItem& a, const IdentityItem& b) {
    EXPECT_EQ(a.protocolVersion, b.protocolVersion);
    EXPECT_EQ(a.address, b.address);
    EXPECT_EQ(a.port, b.port);
    EXPECT_EQ(a.vendorId, b.vendorId);
    EXPECT_EQ(a.deviceType, b.deviceType);
    EXPECT_EQ(a.productCode, b.productCode);
    EXPECT_EQ(a.revisionMajor, b.revisionMajor);
    EXPECT_EQ(a.revisionMinor, b.revisionMinor);
    EXPECT_EQ(a.status, b.status);
    EXPECT_EQ(a.serialNumber, b.serialNumber);
    EXPECT_EQ(a.productName, b.productName);
    EXPECT_EQ(a.state, b.state);
}

TEST(ListReplies, ListIdentityReplyBytes) {
    // The item length 25 00 is 37: 34 bytes of fixed fields plus the three letters of the name.
    // The fields are little-endian except the socket address, where port and address go high byte
    // first.
    EXPECT_EQ(encodeListIdentityReply(sampleItem()), hex("01 00  0C 00 25 00") + kSampleItemData);
}

TEST(ListReplies, ListIdentityRoundTrips) {
    IdentityItem unnamed = sampleItem();
    unnamed.productName.clear();
    // Differs from the default, so the test fails if the parser leaves the port unset instead of
    // reading it.
    unnamed.port = 0x1234;
    IdentityItem longest = sampleItem();
    longest.productName.assign(255, 'x');
    longest.address = 0xFFFFFFFF;
    for (const auto& item : {sampleItem(), unnamed, longest}) {
        SCOPED_TRACE(item.productName.size());
        Bytes bytes = encodeListIdentityReply(item);
        // The 6 bytes are the item count, type and length. The 34 include the name's length byte
        // and the state after the name, so an unnamed device takes 40 bytes and the longest name
        // 295.
        ASSERT_EQ(bytes.size(), 6 + 34 + item.productName.size());
        auto parsed = parseListIdentityReply(bytes);
        ASSERT_TRUE(parsed);
        expectSameItem(*parsed, item);
    }
}

TEST(ListReplies, ProductNameOverLengthByteIsNotEncoded) {
    IdentityItem item = sampleItem();
    // The length byte ends at 255; 256 would wrap to 0, so the whole reply is refused.
    item.productName.assign(256, 'x');
    EXPECT_TRUE(encodeListIdentityReply(item).empty());
}

TEST(ListReplies, IdentityAfterAnotherItemIsFound) {
    // A one-byte item of another type stands first. The parser has to step over it by its length
    // rather than expect the identity at a fixed offset.
    auto parsed =
        parseListIdentityReply(hex("02 00  00 01 01 00 FF  0C 00 25 00") + kSampleItemData);
    ASSERT_TRUE(parsed);
    expectSameItem(*parsed, sampleItem());
}

TEST(ListReplies, IdentityRepliesThatDoNotAddUpAreRefused) {
    Bytes nameTooLong = kSampleItemData;
    // Four bytes follow the length byte, three letters and the state, so a name of 5 runs past the
    // item.
    nameTooLong[32] = 5;  // the product name length byte
    Bytes nameTooShort = kSampleItemData;
    // A name of 2 would take "AB" and read the "C" as the state, leaving one byte over. That
    // leftover is what gives the wrong length away.
    nameTooShort[32] = 2;
    Bytes withoutState(kSampleItemData.begin(), kSampleItemData.end() - 1);
    // The cases fail at two levels. In some the item list itself does not add up, such as a length
    // of 0x26 over 37 bytes. In others, such as the missing state or the item cut to 16 bytes, the
    // list is consistent and the identity data inside it is what falls short.
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"empty", {}},
        {"no items", hex("00 00")},
        {"other item only", hex("01 00  00 01 00 00")},
        {"count past the items", hex("02 00  0C 00 25 00") + kSampleItemData},
        {"item length past the end", hex("01 00  0C 00 26 00") + kSampleItemData},
        {"item length short of the data", hex("01 00  0C 00 24 00") + kSampleItemData},
        {"name past the item", hex("01 00  0C 00 25 00") + nameTooLong},
        {"name short of the item", hex("01 00  0C 00 25 00") + nameTooShort},
        {"no state", hex("01 00  0C 00 24 00") + withoutState},
        {"cut item",
         hex("01 00  0C 00 10 00") + Bytes(kSampleItemData.begin(), kSampleItemData.begin() + 16)},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(parseListIdentityReply(c.bytes)) << c.name;
    }
}

TEST(ListReplies, ListServicesAndListInterfacesBytes) {
    // The length 14 00 is 20: version 2, capability flags 2 and a name field of 16, in which the
    // 14 letters are padded with two zeros.
    EXPECT_EQ(encodeListServicesReply(),
              hex("01 00  00 01 14 00  01 00 20 00") + ascii("Communications") + hex("00 00"));
    // The two flags combine to 0x0120, sent low byte first as 20 01; without an argument the reply
    // carries 0x0020.
    EXPECT_EQ(encodeListServicesReply(kCapabilityCipOverTcp | kCapabilityClass01OverUdp),
              hex("01 00  00 01 14 00  01 00 20 01") + ascii("Communications") + hex("00 00"));
    // No interfaces are listed, so the reply is just an item count of zero.
    EXPECT_EQ(encodeListInterfacesReply(), hex("00 00"));
}

TEST(ListReplies, MaxReplyDelay) {
    // Zero stands for the default of 2000 ms, values from 1 to 499 are raised to 500, and larger
    // ones are used as asked, up to 65535.
    const struct {
        uint16_t asked;
        uint32_t delayMs;
    } cases[] = {
        {0, 2000}, {1, 500}, {499, 500}, {500, 500}, {501, 501}, {2000, 2000}, {65535, 65535},
    };
    for (const auto& c : cases) {
        // The nines show that the delay is written to the first two context bytes without touching
        // the third.
        SenderContext context{0, 0, 9, 9, 9, 9, 9, 9};
        setMaxReplyDelay(context, c.asked);
        EXPECT_EQ(context[0], c.asked & 0xFF);
        // The delay is stored low byte first: 501 is 0x01F5, giving F5 and then 01. The bytes keep
        // the value as asked, and the minimum is applied when maxReplyDelayMs reads it.
        EXPECT_EQ(context[1], c.asked >> 8);
        EXPECT_EQ(context[2], 9);
        EXPECT_EQ(maxReplyDelayMs(context), c.delayMs) << c.asked;
    }
}

}  // namespace
