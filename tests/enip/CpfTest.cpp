// CPF item lists and the SendRRData data: exact bytes, and refusal of counts and lengths
// that do not add up.
#include "wire/Cpf.h"

#include <gtest/gtest.h>

#include "WireBytes.h"
#include "model/Epath.h"
#include "wire/Encapsulation.h"
#include "wire/MessageRouter.h"

using namespace dtl::enip;
using namespace enip_test;

namespace {

TEST(Cpf, SendRRDataFrameCarryingGetAttributesAll) {
    Bytes path = dtl::model::logicalPath(dtl::model::classId::kIdentity, 1);
    Bytes cip = encodeRequest({dtl::model::service::kGetAttributesAll, path, {}});
    // The length is passed as 0 and encodeFrame fills in 16 00, which is 22: interface handle 4,
    // time-out 2, item count 2, empty address item 4, data item header 4 and CIP request 6.
    Header header{command::kSendRRData, 0, 0x01020304, 0, {0xAA, 0, 0, 0, 0, 0, 0, 0xBB}, 0};
    EXPECT_EQ(encodeFrame(header, encodeRRData(cip, 10)),
              hex("6F 00 16 00  04 03 02 01  00 00 00 00  AA 00 00 00 00 00 00 BB  00 00 00 00"
                  "00 00 00 00  0A 00  02 00  00 00 00 00  B2 00 06 00  01 02 20 01 24 01"));
}

TEST(Cpf, RRDataRoundTrips) {
    // Covers no CIP data at all, odd sizes, which must not be padded, and the largest size
    // allowed.
    for (size_t size : {size_t{0}, size_t{1}, size_t{6}, size_t{501}, kMaxRRDataCip}) {
        SCOPED_TRACE(size);
        Bytes cip(size, 0x5A);
        Bytes data = encodeRRData(cip, 7);
        auto rr = parseRRData(data);
        ASSERT_TRUE(rr);
        EXPECT_EQ(rr->interfaceHandle, 0u);
        EXPECT_EQ(rr->timeoutSeconds, 7);
        EXPECT_EQ(Bytes(rr->cip.begin(), rr->cip.end()), cip);
        // An empty result would mean that the data is too long for a frame. This ties
        // kMaxRRDataCip to the frame limit: raising one without the other fails here.
        EXPECT_FALSE(encodeFrame(Header{}, data).empty());
    }
}

TEST(Cpf, RRDataTooLongForAFrameIsNotEncoded) {
    // One byte over the limit gives an empty result, not shortened data.
    EXPECT_TRUE(encodeRRData(Bytes(kMaxRRDataCip + 1)).empty());
}

TEST(Cpf, ItemsRoundTrip) {
    const Bytes a = hex("01 02 03");
    // The largest length that the 16-bit item length field can hold.
    const Bytes big(0xFFFF, 1);
    // The list with no items is valid and must parse back as empty, not as a failure. Type 0x1234
    // shows that parseCpf hands on item types it has no name for, and the last case sits exactly
    // at kMaxCpfItems.
    const std::vector<std::vector<CpfItem>> cases = {
        {},
        {{itemType::kNullAddress, {}}},
        {{itemType::kListIdentity, a}, {0x1234, big}, {itemType::kUnconnectedData, a}},
        std::vector<CpfItem>(kMaxCpfItems, CpfItem{itemType::kListServices, a}),
    };
    for (const auto& items : cases) {
        SCOPED_TRACE(items.size());
        Bytes bytes;
        ASSERT_TRUE(appendCpf(bytes, items));
        auto parsed = parseCpf(bytes);
        ASSERT_TRUE(parsed);
        ASSERT_EQ(parsed->size(), items.size());
        for (size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ((*parsed)[i].type, items[i].type);
            EXPECT_EQ(Bytes((*parsed)[i].data.begin(), (*parsed)[i].data.end()),
                      Bytes(items[i].data.begin(), items[i].data.end()));
        }
    }
}

TEST(Cpf, AppendRefusesWhatTheWireCannotCarryAndLeavesTheOutputAlone) {
    const Bytes a = hex("01");
    // One more than the length field can hold; cut to 16 bits, 0x10000 would be written as 0. The
    // item stands second in its list, so a valid item comes before the refusal.
    const Bytes tooBig(0x10000, 1);
    const std::vector<std::vector<CpfItem>> cases = {
        std::vector<CpfItem>(kMaxCpfItems + 1, CpfItem{itemType::kListServices, a}),
        {{itemType::kListIdentity, a}, {itemType::kUnconnectedData, tooBig}},
    };
    for (const auto& items : cases) {
        // The byte already in the output shows that a refused list neither clears it nor leaves a
        // half-written list behind it.
        Bytes out = hex("EE");
        EXPECT_FALSE(appendCpf(out, items));
        EXPECT_EQ(out, hex("EE"));
    }
}

TEST(Cpf, ListsThatDoNotAddUpAreRefused) {
    // The count and each item length must use up the bytes exactly, with nothing missing and
    // nothing left over. The last case does add up: 0x11 is 17 items, each a 4-byte header of
    // zeros. It is refused for its count alone, so it relies on kMaxCpfItems being below 17.
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"empty", {}},
        {"half a count", hex("01")},
        {"count larger than the items", hex("02 00  00 00 00 00")},
        {"count smaller than the items", hex("01 00  00 00 00 00  B2 00 00 00")},
        {"item length past the end", hex("01 00  B2 00 03 00  01 02")},
        {"item header cut", hex("01 00  B2 00 03")},
        {"bytes after the last item", hex("01 00  B2 00 01 00  01 02")},
        {"more items than any command carries", hex("11 00") + Bytes(17 * 4)},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(parseCpf(c.bytes)) << c.name;
    }
}

TEST(Cpf, RRDataOfAnyOtherShapeIsRefused) {
    // A valid interface handle and time-out. Apart from the cut prefix, each refusal must
    // therefore come from the items, which have to be an empty null address item followed by one
    // unconnected data item.
    const Bytes prefix = hex("00 00 00 00  0A 00");
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"cut prefix", hex("00 00 00 00  0A")},
        {"no items", prefix + hex("00 00")},
        {"one item", prefix + hex("01 00  00 00 00 00")},
        {"wrong data item type", prefix + hex("02 00  00 00 00 00  B1 00 01 00  01")},
        {"wrong address item type", prefix + hex("02 00  A1 00 00 00  B2 00 01 00  01")},
        {"address item with data", prefix + hex("02 00  00 00 01 00 00  B2 00 01 00  01")},
        {"items swapped", prefix + hex("02 00  B2 00 01 00 01  00 00 00 00")},
        {"third item", prefix + hex("03 00  00 00 00 00  B2 00 01 00 01  B2 00 00 00")},
        {"extra bytes", prefix + hex("02 00  00 00 00 00  B2 00 01 00  01 FF")},
        {"data item cut", prefix + hex("02 00  00 00 00 00  B2 00 02 00  01")},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(parseRRData(c.bytes)) << c.name;
    }
    // The well-formed counterpart of the cases above. Without it, a parser that refused everything
    // would pass this test.
    EXPECT_TRUE(parseRRData(prefix + hex("02 00  00 00 00 00  B2 00 01 00  01")));
}

}  // namespace
