// UTF-8 <-> UTF-16 conversion, shared by the public helpers and the code-page layer.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace VeskWrapper::text {

// Strict forms: a malformed sequence (or an unpaired surrogate) fails the whole conversion.
std::optional<std::u16string> DecodeUtf8Strict(std::string_view utf8);
std::optional<std::string> EncodeUtf8Strict(std::u16string_view utf16);

// Lenient forms: what does not convert becomes U+FFFD.
std::u16string DecodeUtf8Lenient(std::string_view utf8);
std::string EncodeUtf8Lenient(std::u16string_view utf16);

}  // namespace VeskWrapper::text
