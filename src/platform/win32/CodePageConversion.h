// Conversions in a code page named by number, and the two ANSI code pages of CodePage.h, for
// the Windows code-page functions and their tests.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace VeskWrapper::platform::win32 {

constexpr unsigned kUtf8CodePage = 65001;

// GetACP.
unsigned SystemAnsiCodePage();
// The default ANSI code page of the calling thread's locale (GetThreadLocale); the system's
// when that locale has none.
unsigned ThreadAnsiCodePage();

// nullopt when any character (or byte sequence) has no exact form in the other encoding.
std::optional<std::string> ToCodePage(unsigned codePage, std::u16string_view text);
std::optional<std::u16string> FromCodePage(unsigned codePage, std::string_view text);

}  // namespace VeskWrapper::platform::win32
