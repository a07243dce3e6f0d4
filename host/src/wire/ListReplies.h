// The replies of the List commands: ListIdentity (one identity item), ListServices
// (one "Communications" item) and ListInterfaces (no items), and the maximum reply delay that
// a broadcast ListIdentity asks for in its sender context.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "wire/Encapsulation.h"

namespace dtl::enip {

struct IdentityItem {
    uint16_t protocolVersion = kProtocolVersion;
    uint32_t address = 0;  // IPv4, host order (sent big-endian)
    uint16_t port = kDefaultPort;
    uint16_t vendorId = 0;
    uint16_t deviceType = 0;
    uint16_t productCode = 0;
    uint8_t revisionMajor = 0;
    uint8_t revisionMinor = 0;
    uint16_t status = 0;
    uint32_t serialNumber = 0;
    std::string productName;  // at most 255 characters
    uint8_t state = 0;
};

// ListIdentity reply data: item count 1 and one item of type 0x000C; empty when the product
// name is longer than 255 characters.
std::vector<uint8_t> encodeListIdentityReply(const IdentityItem& item);
// The reply's identity item; empty when the data holds none or does not add up.
std::optional<IdentityItem> parseListIdentityReply(std::span<const uint8_t> data);

// Capability flags of the ListServices item.
inline constexpr uint16_t kCapabilityCipOverTcp = 0x0020;
inline constexpr uint16_t kCapabilityClass01OverUdp = 0x0100;
std::vector<uint8_t> encodeListServicesReply(uint16_t capabilities = kCapabilityCipOverTcp);
std::vector<uint8_t> encodeListInterfacesReply();

// Sender-context bytes 0-1 of a broadcast ListIdentity: 0 means 2000 ms, 1 to 499 mean 500.
uint32_t maxReplyDelayMs(const SenderContext& context);
void setMaxReplyDelay(SenderContext& context, uint16_t delayMs);

}  // namespace dtl::enip
