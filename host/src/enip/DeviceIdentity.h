// What a browse node shows of a device's Identity object, from a ListIdentity answer or from
// the Get_Attributes_All reply of Identity instance 1.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "wire/ListReplies.h"

namespace dtl::enip {

struct DeviceIdentity {
    uint16_t vendorId = 0;
    uint16_t deviceType = 0;
    uint16_t productCode = 0;
    uint32_t serialNumber = 0;
    std::string productName;
};

DeviceIdentity identityOf(const IdentityItem& item);
// Attributes 1 to 7 in order: vendor, device type, product code, revision, status, serial
// number, product name (length byte and characters). Empty when they do not all fit.
std::optional<DeviceIdentity> parseIdentityAttributes(std::span<const uint8_t> data);

}  // namespace dtl::enip
