// CIP requests and replies as the device model handles them: already split into service,
// request path and data, with no transport framing.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace dtl::model {

namespace service {
inline constexpr uint8_t kGetAttributesAll = 0x01;
inline constexpr uint8_t kGetAttributeSingle = 0x0E;
inline constexpr uint8_t kUnconnectedSend = 0x52;
inline constexpr uint8_t kReplyFlag = 0x80;
}  // namespace service

namespace classId {
inline constexpr uint16_t kIdentity = 0x01;
inline constexpr uint16_t kConnectionManager = 0x06;
inline constexpr uint16_t kSecurity = 0x5E;
inline constexpr uint16_t kPort = 0xF4;
inline constexpr uint16_t kTcpIpInterface = 0xF5;
inline constexpr uint16_t kEthernetLink = 0xF6;
}  // namespace classId

namespace status {
inline constexpr uint8_t kSuccess = 0x00;
inline constexpr uint8_t kConnectionFailure = 0x01;
inline constexpr uint8_t kPathSegmentError = 0x04;
inline constexpr uint8_t kPathDestinationUnknown = 0x05;
inline constexpr uint8_t kServiceNotSupported = 0x08;
inline constexpr uint8_t kNotEnoughData = 0x13;
inline constexpr uint8_t kAttributeNotSupported = 0x14;
inline constexpr uint8_t kTooMuchData = 0x15;
}  // namespace status

// Extended statuses of a connection failure (general status 0x01) met while routing.
namespace extended {
inline constexpr uint16_t kPortNotAvailable = 0x0311;
inline constexpr uint16_t kLinkAddressNotValid = 0x0312;
inline constexpr uint16_t kInvalidSegment = 0x0315;
inline constexpr uint16_t kLinkAddressToSelf = 0x0318;
}  // namespace extended

struct Request {
    uint8_t service = 0;
    std::span<const uint8_t> path;  // the request path, without its size byte
    std::span<const uint8_t> data;
};

struct Reply {
    uint8_t service = 0;  // the request's service with the reply flag
    uint8_t generalStatus = status::kSuccess;
    std::vector<uint16_t> additionalStatus;
    std::vector<uint8_t> data;
};

// How the device lets its answer travel: after a delay, not at all, or regardless of the
// requester's time-out. A transport applies these; the model only reports them.
struct Timing {
    uint32_t delayMs = 0;
    bool noReply = false;
    bool late = false;  // answer after delayMs even when the requester's time-out is shorter

    Timing& operator+=(const Timing& other) {
        delayMs += other.delayMs;
        noReply = noReply || other.noReply;
        late = late || other.late;
        return *this;
    }
};

struct Answer {
    Reply reply;
    Timing timing;
};

// Makes `out` a reply without data, keeping the capacity of its buffers.
inline void setReply(Reply& out, uint8_t requestService, uint8_t generalStatus,
                     std::span<const uint16_t> additional = {}) {
    out.service = static_cast<uint8_t>(requestService | service::kReplyFlag);
    out.generalStatus = generalStatus;
    out.additionalStatus.assign(additional.begin(), additional.end());
    out.data.clear();
}

inline Reply errorReply(uint8_t requestService, uint8_t generalStatus,
                        std::vector<uint16_t> additional = {}) {
    return Reply{static_cast<uint8_t>(requestService | service::kReplyFlag),
                 generalStatus,
                 std::move(additional),
                 {}};
}

}  // namespace dtl::model
