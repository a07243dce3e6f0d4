// What the device queries share: the CIP services they use, and the device's browse path in the
// 8-bit form that the host library takes.
#pragma once

#include <cstdint>
#include <string>

#include "VeskWrapper/Text.h"
#include "platform/CodePage.h"

namespace VeskWrapper::messaging {

constexpr std::int32_t kGetAttributesAll = 0x01;
constexpr std::int32_t kGetAttributeSingle = 0x0E;

// Address handles for device queries are created with this flags value.
constexpr std::uint32_t kDeviceHandleFlags = 1;

// The system's ANSI code page; an absent path, or one that does not convert, is the empty text.
inline std::string DevicePathText(const OptionalText& path) {
    return platform::ToSystemAnsi(path ? std::u16string_view(*path) : std::u16string_view())
        .value_or(std::string());
}

}  // namespace VeskWrapper::messaging
