// What the device queries share: the CIP services and objects they ask, and the flags of
// their handles.
#pragma once

#include <cstdint>

#include "messaging/RequestPath.h"

namespace VeskWrapper::messaging {

constexpr std::int32_t kGetAttributesAll = 0x01;
constexpr std::int32_t kGetAttributeSingle = 0x0E;

constexpr ClassId kIdentityClass{0x01};
constexpr ClassId kSecurityClass{0x5E};  // EtherNet/IP Security
constexpr ClassId kEthernetLinkClass{0xF6};
// Instance 0 addresses an object's class attributes.
constexpr InstanceId kClassLevel{0x00};

// Address handles for device queries are created with this flags value.
constexpr std::uint32_t kDeviceHandleFlags = 1;

}  // namespace VeskWrapper::messaging
