// The EtherNet/IP encapsulation layer: the 24-byte header, its commands and statuses, framing
// of a TCP stream and of UDP datagrams, and the RegisterSession data.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace dtl::enip {

inline constexpr uint16_t kDefaultPort = 44818;

namespace command {
inline constexpr uint16_t kNop = 0x0000;
inline constexpr uint16_t kListServices = 0x0004;
inline constexpr uint16_t kListIdentity = 0x0063;
inline constexpr uint16_t kListInterfaces = 0x0064;
inline constexpr uint16_t kRegisterSession = 0x0065;
inline constexpr uint16_t kUnRegisterSession = 0x0066;
inline constexpr uint16_t kSendRRData = 0x006F;
inline constexpr uint16_t kSendUnitData = 0x0070;
}  // namespace command

namespace encapStatus {
inline constexpr uint32_t kSuccess = 0x0000;
inline constexpr uint32_t kInvalidCommand = 0x0001;
inline constexpr uint32_t kInsufficientMemory = 0x0002;
inline constexpr uint32_t kIncorrectData = 0x0003;
inline constexpr uint32_t kInvalidSessionHandle = 0x0064;
inline constexpr uint32_t kInvalidLength = 0x0065;
inline constexpr uint32_t kUnsupportedRevision = 0x0069;
}  // namespace encapStatus

inline constexpr size_t kHeaderSize = 24;
// The most data bytes a frame may carry after its header.
inline constexpr size_t kMaxDataLength = 65511;
inline constexpr uint16_t kProtocolVersion = 1;

using SenderContext = std::array<uint8_t, 8>;

struct Header {
    uint16_t command = 0;
    uint16_t length = 0;  // data bytes after the header
    uint32_t session = 0;
    uint32_t status = 0;
    SenderContext context{};
    uint32_t options = 0;
};

struct Frame {
    Header header;
    std::span<const uint8_t> data;  // exactly header.length bytes
};

// The header at the start of `bytes` (at least kHeaderSize of them); empty when fewer.
std::optional<Header> parseHeader(std::span<const uint8_t> bytes);

// How much of a TCP stream's buffered bytes the next frame takes.
enum class FrameState {
    Incomplete,  // the header or the data has not all arrived
    Complete,    // frameBytes is the header and its data
    Oversized    // the header announces more than kMaxDataLength data bytes
};
FrameState nextFrame(std::span<const uint8_t> buffered, size_t& frameBytes);

// A whole frame (a UDP datagram, or one cut from a stream by nextFrame): the header and
// exactly the data its length announces; empty when the bytes do not add up or are over long.
std::optional<Frame> parseFrame(std::span<const uint8_t> bytes);

// Header and data as one frame; the header's length is set from the data, which must hold at
// most kMaxDataLength bytes: empty (never a frame) when it holds more.
std::vector<uint8_t> encodeFrame(const Header& header, std::span<const uint8_t> data);

// RegisterSession data: protocol version and option flags.
struct RegisterSessionData {
    uint16_t version = kProtocolVersion;
    uint16_t options = 0;
};
std::vector<uint8_t> encodeRegisterSession(const RegisterSessionData& data = {});
// Exactly four bytes; empty otherwise.
std::optional<RegisterSessionData> parseRegisterSession(std::span<const uint8_t> data);

}  // namespace dtl::enip
