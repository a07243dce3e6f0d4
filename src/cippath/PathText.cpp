/*
 * Trims path text and writes numbers and character codes as decimal text. The append functions add
 * to the end of the caller's string without a leading blank, so separating items is up to the
 * caller.
 */
#include "cippath/PathText.h"

#include <charconv>

namespace VeskWrapper::cippath {

std::u16string_view trimWhiteSpace(std::u16string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isWhiteSpace(text[begin])) {
        ++begin;
    }
    while (end > begin && isWhiteSpace(text[end - 1])) {
        --end;
    }
    return text.substr(begin, end - begin);
}

void trimWhiteSpaceInPlace(std::u16string& text) {
    const std::u16string_view kept = trimWhiteSpace(text);
    // The trimmed view points into text itself, so the pointer difference is the count of leading
    // blanks; the tail goes first because erasing the front would shift that index.
    const auto begin = static_cast<std::size_t>(kept.data() - text.data());
    text.erase(begin + kept.size());
    text.erase(0, begin);
}

void appendDecimal(std::u16string& out, std::int64_t value) {
    // Character codes and lengths are almost all of it.
    if (value >= 0 && value < 1000) {
        if (value >= 100) {
            out.push_back(static_cast<char16_t>(u'0' + value / 100));
        }
        if (value >= 10) {
            // The remainder keeps an inner zero: 105 gives 10 % 10, hence 0, between 1 and 5.
            out.push_back(static_cast<char16_t>(u'0' + value / 10 % 10));
        }
        out.push_back(static_cast<char16_t>(u'0' + value % 10));
        return;
    }
    char digits[24];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
    (void)error;  // 24 characters hold every 64-bit value
    for (const char* digit = digits; digit != end; ++digit) {
        out.push_back(static_cast<char16_t>(*digit));
    }
}

std::u16string decimalText(std::int64_t value) {
    std::u16string text;
    appendDecimal(text, value);
    return text;
}

void appendCharacterCodes(std::u16string& out, std::u16string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i != 0) {
            out.push_back(u' ');
        }
        // For example, "10." becomes "49 48 46".
        appendDecimal(out, text[i] & 127);
    }
}

}  // namespace VeskWrapper::cippath
