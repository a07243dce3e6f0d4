// 8-bit texts exchanged with the host library.
#pragma once

#include <cstring>
#include <string>
#include <string_view>

#include "VeskWrapper/Text.h"
#include "platform/CodePage.h"

namespace VeskWrapper::text {

// The field's bytes up to its first zero byte, never beyond its end, in the calling thread's
// code page; a text that does not convert is the empty text.
template <std::size_t N>
std::u16string FixedFieldText(const char (&field)[N]) {
    const void* zero = std::memchr(field, '\0', N);
    const std::size_t length = zero ? static_cast<const char*>(zero) - field : N;
    return platform::FromThreadAnsi(std::string_view(field, length)).value_or(std::u16string());
}

// A path as the host library takes it, in the system's code page. An absent path, or one
// that does not convert, is the empty text.
inline std::string SystemAnsiPath(const OptionalText& path) {
    return platform::ToSystemAnsi(path ? std::u16string_view(*path) : std::u16string_view())
        .value_or(std::string());
}

}  // namespace VeskWrapper::text
