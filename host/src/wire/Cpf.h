// Common Packet Format: the item lists inside SendRRData and the List replies, and the
// SendRRData data that carries one unconnected CIP message.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "wire/Encapsulation.h"

namespace dtl::enip {

namespace itemType {
inline constexpr uint16_t kNullAddress = 0x0000;
inline constexpr uint16_t kListIdentity = 0x000C;
inline constexpr uint16_t kUnconnectedData = 0x00B2;
inline constexpr uint16_t kListServices = 0x0100;
}  // namespace itemType

// More items than any command of ours carries is refused as malformed.
inline constexpr size_t kMaxCpfItems = 16;

struct CpfItem {
    uint16_t type = 0;
    std::span<const uint8_t> data;
};

// An item count, then that many items (type, length, data) taking exactly all of `bytes`;
// empty when the count or a length does not add up.
std::optional<std::vector<CpfItem>> parseCpf(std::span<const uint8_t> bytes);
// False, with `out` unchanged, for more than kMaxCpfItems items or an item over 65535 bytes.
bool appendCpf(std::vector<uint8_t>& out, std::span<const CpfItem> items);

// SendRRData data: interface handle, time-out (seconds), and a CPF list of a Null Address
// item (length 0) and an Unconnected Data item holding the CIP message.
struct RRData {
    uint32_t interfaceHandle = 0;
    uint16_t timeoutSeconds = 0;
    std::span<const uint8_t> cip;
};
// The most CIP bytes that SendRRData data can carry within one frame.
inline constexpr size_t kMaxRRDataCip = kMaxDataLength - 16;
// Empty when the CIP message is longer than kMaxRRDataCip.
std::vector<uint8_t> encodeRRData(std::span<const uint8_t> cip, uint16_t timeoutSeconds = 0);
// Empty unless the data is exactly that shape.
std::optional<RRData> parseRRData(std::span<const uint8_t> data);

}  // namespace dtl::enip
