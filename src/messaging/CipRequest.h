// What the device queries share: the CIP services they use and the flags of their handles.
#pragma once

#include <cstdint>

namespace VeskWrapper::messaging {

constexpr std::int32_t kGetAttributesAll = 0x01;
constexpr std::int32_t kGetAttributeSingle = 0x0E;

// Address handles for device queries are created with this flags value.
constexpr std::uint32_t kDeviceHandleFlags = 1;

}  // namespace VeskWrapper::messaging
