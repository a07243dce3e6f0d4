/*
 * Reads and writes counted item lists, and wraps one CIP message in the two-item list of
 * SendRRData. Parsed items and messages are views into the caller's bytes, which must outlive
 * them.
 */
#include "wire/Cpf.h"

#include <limits>

#include "model/Bytes.h"
#include "wire/ByteReader.h"

namespace dtl::enip {

using model::putU16;
using model::putU32;

namespace {

// Interface handle and time-out before the item list.
constexpr size_t kRRDataPrefix = 6;
// Item count, then the Null Address item and the Unconnected Data item's type and length.
constexpr size_t kRRDataItemsOverhead = 2 + 4 + 4;

}  // namespace

std::optional<std::vector<CpfItem>> parseCpf(std::span<const uint8_t> bytes) {
    ByteReader in(bytes);
    uint16_t count = in.u16();
    if (count > kMaxCpfItems) {
        return std::nullopt;
    }
    std::vector<CpfItem> items(count);
    for (auto& item : items) {
        item.type = in.u16();
        // A length beyond the remaining bytes fails the reader; the later items then read as zero
        // and empty, and done() below refuses the whole list. It also refuses bytes left over
        // after the last item.
        item.data = in.bytes(in.u16());
    }
    if (!in.done()) {
        return std::nullopt;
    }
    return items;
}

bool appendCpf(std::vector<uint8_t>& out, std::span<const CpfItem> items) {
    if (items.size() > kMaxCpfItems) {
        return false;
    }
    // All sizes are checked before the first write, which is what keeps `out` unchanged on
    // failure.
    for (const auto& item : items) {
        if (item.data.size() > std::numeric_limits<uint16_t>::max()) {
            return false;
        }
    }
    putU16(out, static_cast<uint16_t>(items.size()));
    for (const auto& item : items) {
        putU16(out, item.type);
        putU16(out, static_cast<uint16_t>(item.data.size()));
        out.insert(out.end(), item.data.begin(), item.data.end());
    }
    return true;
}

std::vector<uint8_t> encodeRRData(std::span<const uint8_t> cip, uint16_t timeoutSeconds) {
    // The whole of it must fit one encapsulation frame.
    if (cip.size() > kMaxRRDataCip) {
        return {};
    }
    std::vector<uint8_t> out;
    // For a 10-byte message this reserves 6 + 10 + 10 = 26 bytes.
    out.reserve(kRRDataPrefix + kRRDataItemsOverhead + cip.size());
    putU32(out, 0);
    putU16(out, timeoutSeconds);
    const CpfItem items[] = {{itemType::kNullAddress, {}}, {itemType::kUnconnectedData, cip}};
    // Cannot fail here: there are two items, and the size check above keeps the message within
    // 65495 bytes.
    appendCpf(out, items);
    return out;
}

std::optional<RRData> parseRRData(std::span<const uint8_t> data) {
    ByteReader in(data);
    RRData result;
    result.interfaceHandle = in.u32();
    result.timeoutSeconds = in.u16();
    if (!in.ok()) {
        return std::nullopt;
    }
    auto items = parseCpf(in.rest());
    // The order matters too: the address item must come first and be empty.
    if (!items || items->size() != 2 || (*items)[0].type != itemType::kNullAddress ||
        !(*items)[0].data.empty() || (*items)[1].type != itemType::kUnconnectedData) {
        return std::nullopt;
    }
    result.cip = (*items)[1].data;
    return result;
}

}  // namespace dtl::enip
