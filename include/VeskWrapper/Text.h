// Text types of the public interface and UTF-8 helpers for applications.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace VeskWrapper {

// 16-bit text where an absent text and the empty text mean different things.
using OptionalText = std::optional<std::u16string>;

// UTF-8 to UTF-16; malformed sequences become U+FFFD.
std::u16string FromUtf8(std::string_view utf8);
// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string ToUtf8(std::u16string_view utf16);

}  // namespace VeskWrapper
