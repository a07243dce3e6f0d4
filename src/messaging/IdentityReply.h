// The fields of an identity reply (Get_Attributes_All of an Identity instance), read from the
// bytes the device sent, and its product name as text.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace VeskWrapper::messaging {

struct IdentityReply {
    std::uint16_t vendorId = 0;
    std::uint16_t deviceType = 0;
    std::uint16_t productCode = 0;
    std::uint8_t majorRevision = 0;
    std::uint8_t minorRevision = 0;
    std::uint16_t status = 0;
    std::uint32_t serialNumber = 0;
    std::span<const std::uint8_t> productName;  // as many bytes as its length byte says
};

// Empty when the reply ends before its fixed fields, its name's length byte, or the name
// bytes that length announces.
std::optional<IdentityReply> readIdentityReply(std::span<const std::uint8_t> reply);

// The product name's bytes up to its first 0 byte: what is converted.
std::span<const std::uint8_t> productNameCharacters(std::span<const std::uint8_t> name);

// Those characters in the calling thread's code page without their trailing white space;
// empty when they do not convert.
std::optional<std::u16string> productNameText(std::span<const std::uint8_t> name);

}  // namespace VeskWrapper::messaging
