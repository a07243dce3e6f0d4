// 8-bit texts that the host library writes into fixed-size fields.
#pragma once

#include <cstring>
#include <string>
#include <string_view>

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

}  // namespace VeskWrapper::text
