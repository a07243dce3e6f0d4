/*
 * Builds and parses the data of the List replies, and handles the reply delay carried in a
 * ListIdentity request's sender context. Each reply is a CPF list with one item or none;
 * encapsulation happens elsewhere. The identity writer and parser must keep the same field order,
 * in which only the socket address fields are big-endian.
 */
#include "wire/ListReplies.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "model/Bytes.h"
#include "wire/ByteReader.h"
#include "wire/Cpf.h"

namespace dtl::enip {

using model::putU16;
using model::putU32;
using model::putU8;

namespace {

constexpr uint16_t kAddressFamilyInet = 2;
constexpr size_t kSockaddrZeroBytes = 8;
constexpr size_t kMaxProductName = 255;
constexpr std::string_view kServiceName = "Communications";
constexpr size_t kServiceNameField = 16;
constexpr uint32_t kDefaultReplyDelayMs = 2000;
constexpr uint32_t kMinReplyDelayMs = 500;

// High byte first: port 44818 (0xAF12) is written as AF 12, where putU16 would give 12 AF.
void putU16be(std::vector<uint8_t>& out, uint16_t v) {
    putU8(out, static_cast<uint8_t>(v >> 8));
    putU8(out, static_cast<uint8_t>(v));
}

void putU32be(std::vector<uint8_t>& out, uint32_t v) {
    putU16be(out, static_cast<uint16_t>(v >> 16));
    putU16be(out, static_cast<uint16_t>(v));
}

std::vector<uint8_t> identityItemData(const IdentityItem& item) {
    std::vector<uint8_t> out;
    putU16(out, item.protocolVersion);
    putU16be(out, kAddressFamilyInet);
    putU16be(out, item.port);
    putU32be(out, item.address);
    out.insert(out.end(), kSockaddrZeroBytes, 0);
    putU16(out, item.vendorId);
    putU16(out, item.deviceType);
    putU16(out, item.productCode);
    putU8(out, item.revisionMajor);
    putU8(out, item.revisionMinor);
    putU16(out, item.status);
    putU32(out, item.serialNumber);
    model::putShortString(out, item.productName);
    putU8(out, item.state);
    return out;
}

// The address family and the zero bytes are skipped unchecked. The name's length byte decides
// where the state byte lies, so a wrong length leaves bytes missing or over and done() refuses the
// item.
std::optional<IdentityItem> parseIdentityItem(std::span<const uint8_t> data) {
    ByteReader in(data);
    IdentityItem item;
    item.protocolVersion = in.u16();
    in.skip(2);  // sin_family
    item.port = in.u16be();
    item.address = in.u32be();
    in.skip(kSockaddrZeroBytes);
    item.vendorId = in.u16();
    item.deviceType = in.u16();
    item.productCode = in.u16();
    item.revisionMajor = in.u8();
    item.revisionMinor = in.u8();
    item.status = in.u16();
    item.serialNumber = in.u32();
    auto name = in.bytes(in.u8());
    item.state = in.u8();
    if (!in.done()) {
        return std::nullopt;
    }
    item.productName.assign(name.begin(), name.end());
    return item;
}

std::vector<uint8_t> encodeItems(std::span<const CpfItem> items) {
    std::vector<uint8_t> out;
    // The result can be ignored: the callers pass at most one item, far below the 65535-byte
    // limit.
    appendCpf(out, items);
    return out;
}

}  // namespace

std::vector<uint8_t> encodeListIdentityReply(const IdentityItem& item) {
    // The name is preceded by a one-byte length, which cannot express more than 255.
    if (item.productName.size() > kMaxProductName) {
        return {};
    }
    auto data = identityItemData(item);
    const CpfItem items[] = {{itemType::kListIdentity, data}};
    return encodeItems(items);
}

std::optional<IdentityItem> parseListIdentityReply(std::span<const uint8_t> data) {
    auto items = parseCpf(data);
    if (!items) {
        return std::nullopt;
    }
    // Takes the first identity item wherever it stands in the list; other items are ignored, but
    // the whole list must still parse.
    auto identity = std::find_if(items->begin(), items->end(), [](const CpfItem& item) {
        return item.type == itemType::kListIdentity;
    });
    if (identity == items->end()) {
        return std::nullopt;
    }
    return parseIdentityItem(identity->data);
}

std::vector<uint8_t> encodeListServicesReply(uint16_t capabilities) {
    std::vector<uint8_t> data;
    putU16(data, kProtocolVersion);
    putU16(data, capabilities);
    // The field has a fixed 16 bytes: the name's 14 characters leave two NULs. A longer
    // kServiceName would overrun the array in the copy below.
    std::array<uint8_t, kServiceNameField> name{};  // NUL-padded
    std::copy(kServiceName.begin(), kServiceName.end(), name.begin());
    data.insert(data.end(), name.begin(), name.end());
    const CpfItem items[] = {{itemType::kListServices, data}};
    return encodeItems(items);
}

std::vector<uint8_t> encodeListInterfacesReply() {
    // An empty list is still two bytes, the item count of 0.
    return encodeItems({});
}

// The first two context bytes hold the delay, low byte first. D0 07 gives 2000 ms and a value of
// 100 is raised to 500, while 0 means the default of 2000 rather than the minimum.
uint32_t maxReplyDelayMs(const SenderContext& context) {
    ByteReader in(context);
    uint32_t delay = in.u16();
    if (delay == 0) {
        return kDefaultReplyDelayMs;
    }
    return std::max(delay, kMinReplyDelayMs);
}

// Writes the bytes that maxReplyDelayMs() reads and leaves the other six alone; 3000 (0x0BB8) is
// stored as B8 0B. Values from 1 to 499 are stored as given and raised only on reading.
void setMaxReplyDelay(SenderContext& context, uint16_t delayMs) {
    context[0] = static_cast<uint8_t>(delayMs);
    context[1] = static_cast<uint8_t>(delayMs >> 8);
}

}  // namespace dtl::enip
