// Numbers read from path text exactly as the C library of a platform with a 32-bit long reads
// them (strtol, strtoul), whatever the width of long here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace VeskWrapper::cippath {

struct UnsignedReading {
    std::uint32_t value = 0;
    // Index just after the number; 0 when no digit was read.
    std::size_t end = 0;
};

// As strtoul: leading white space, an optional sign (minus negates modulo 2^32), digits;
// an overflow gives 0xFFFFFFFF. Base 10, or 0 for a base taken from the beginning
// (0x or 0X hexadecimal, another leading 0 octal, else decimal).
UnsignedReading readUnsignedLong(std::u16string_view text, int base);

// True when text is read completely as such a number (the empty text is not).
bool isWholeUnsignedNumber(std::u16string_view text, int base);

// As strtol with base 10: clamps to the signed 32-bit range; 0 when there are no digits.
std::int32_t readLong(std::u16string_view text);

}  // namespace VeskWrapper::cippath
