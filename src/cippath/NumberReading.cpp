/*
 * Turns path text into 32-bit numbers, signed or unsigned, independent of the locale. Both readers
 * step over white space and one sign, then collect digits into a 64-bit magnitude held just above
 * a limit, and only at the end apply sign and clamp. The end index of an unsigned reading lets the
 * whole-text check reject trailing characters.
 */
#include "cippath/NumberReading.h"

#include <limits>

#include "cippath/PathText.h"

namespace VeskWrapper::cippath {

namespace {

// Digit value in bases up to 16; 16 for anything that is no digit.
int digitValue(char16_t c) {
    if (c >= u'0' && c <= u'9') {
        return c - u'0';
    }
    if (c >= u'a' && c <= u'f') {
        return c - u'a' + 10;
    }
    if (c >= u'A' && c <= u'F') {
        return c - u'A' + 10;
    }
    // 16 fails the comparison with every base up to 16, so one test stops at a blank and at an 8
    // in octal alike.
    return 16;
}

struct SignedStart {
    std::size_t position = 0;
    bool negative = false;
};

SignedStart skipWhiteSpaceAndSign(std::u16string_view text) {
    SignedStart start;
    while (start.position < text.size() && isWhiteSpace(text[start.position])) {
        ++start.position;
    }
    if (start.position < text.size() &&
        (text[start.position] == u'+' || text[start.position] == u'-')) {
        start.negative = text[start.position] == u'-';
        ++start.position;
    }
    return start;
}

// Reads digits of base from position on; the magnitude saturates just above limit.
struct Digits {
    std::uint64_t magnitude = 0;
    std::size_t end = 0;
    bool any = false;
};

Digits readDigits(std::u16string_view text, std::size_t position, int base, std::uint64_t limit) {
    Digits digits;
    while (position < text.size() && digitValue(text[position]) < base) {
        digits.magnitude = digits.magnitude * static_cast<std::uint64_t>(base) +
                           static_cast<std::uint64_t>(digitValue(text[position]));
        // Clamping at each step keeps the next product well inside 64 bits however many digits
        // follow, and limit + 1 still tells overflow from the exact limit.
        if (digits.magnitude > limit) {
            digits.magnitude = limit + 1;
        }
        digits.any = true;
        ++position;
    }
    digits.end = position;
    return digits;
}

}  // namespace

UnsignedReading readUnsignedLong(std::u16string_view text, int base) {
    const SignedStart start = skipWhiteSpaceAndSign(text);
    std::size_t position = start.position;
    if (base == 0) {
        base = 10;
        if (position < text.size() && text[position] == u'0') {
            base = 8;
            // The prefix counts only with a hexadecimal digit behind it: 0x1F gives 31, while a
            // bare 0x reads as octal 0 and ends at the x.
            const bool hexPrefix = position + 2 < text.size() &&
                                   (text[position + 1] == u'x' || text[position + 1] == u'X') &&
                                   digitValue(text[position + 2]) < 16;
            if (hexPrefix) {
                base = 16;
                position += 2;
            }
        }
    }
    constexpr std::uint64_t max = std::numeric_limits<std::uint32_t>::max();
    const Digits digits = readDigits(text, position, base, max);
    // Blanks or a sign without digits give end 0, not the position behind them.
    if (!digits.any) {
        return {};
    }
    if (digits.magnitude > max) {
        return {std::numeric_limits<std::uint32_t>::max(), digits.end};
    }
    const auto magnitude = static_cast<std::uint32_t>(digits.magnitude);
    // Unsigned subtraction wraps, so -1 gives 4294967295.
    return {start.negative ? 0u - magnitude : magnitude, digits.end};
}

bool isWholeUnsignedNumber(std::u16string_view text, int base) {
    return !text.empty() && readUnsignedLong(text, base).end == text.size();
}

std::int32_t readLong(std::u16string_view text) {
    const SignedStart start = skipWhiteSpaceAndSign(text);
    constexpr std::uint64_t negativeLimit = std::uint64_t{1} << 31;
    const Digits digits = readDigits(text, start.position, 10, negativeLimit);
    if (start.negative) {
        // Magnitude 2147483648 does not fit a positive int32, so it has to be caught before the
        // cast and negation.
        return digits.magnitude >= negativeLimit ? std::numeric_limits<std::int32_t>::min()
                                                 : -static_cast<std::int32_t>(digits.magnitude);
    }
    return digits.magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())
               ? std::numeric_limits<std::int32_t>::max()
               : static_cast<std::int32_t>(digits.magnitude);
}

}  // namespace VeskWrapper::cippath
