// Conversions between 16-bit text and 8-bit text in an ANSI code page. A text that does not
// convert gives nullopt.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace VeskWrapper::platform {

// The system's ANSI code page: the character set of the environment's locale.
std::optional<std::string> ToSystemAnsi(std::u16string_view text);

// The calling thread's ANSI code page: the character set of the thread's own locale when it
// set one, else the system's.
std::optional<std::string> ToThreadAnsi(std::u16string_view text);
std::optional<std::u16string> FromThreadAnsi(std::string_view text);

}  // namespace VeskWrapper::platform
