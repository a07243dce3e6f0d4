// Small text helpers shared by the path composition steps.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace VeskWrapper::cippath {

// The C locale's white space: blank, tab, line feed, vertical tab, form feed, carriage return.
constexpr bool isWhiteSpace(char16_t c) {
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

std::u16string_view trimWhiteSpace(std::u16string_view text);
void trimWhiteSpaceInPlace(std::u16string& text);

void appendDecimal(std::u16string& out, std::int64_t value);
std::u16string decimalText(std::int64_t value);

// The 7-bit code of each character of text in decimal, separated by single blanks.
void appendCharacterCodes(std::u16string& out, std::u16string_view text);

}  // namespace VeskWrapper::cippath
