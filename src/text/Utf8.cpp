/*
 * Converts between UTF-8 and UTF-16 one code point at a time. Each loop passes its position by
 * reference to a reader, which moves it past what it consumed and returns nullopt for malformed
 * input; an appender then writes the code point in the other encoding. The strict forms give up at
 * the first nullopt, while the lenient ones put U+FFFD there and go on. Both readers need a
 * position inside the text and advance by at least one unit, so the loops end.
 */
#include "text/Utf8.h"

#include <algorithm>
#include <cstdint>

namespace VeskWrapper::text {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Reads one code point at pos; nullopt for a malformed, overlong or surrogate sequence.
std::optional<char32_t> decodeOne(std::string_view in, std::size_t& pos) {
    const auto lead = static_cast<unsigned char>(in[pos]);
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1Fu, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0Fu, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07u, minimum = 0x10000;
    } else {
        ++pos;
        return std::nullopt;
    }
    // A sequence cut off by the end of the text takes the whole remainder as one failure: a final
    // E2 82 gives a single U+FFFD.
    if (in.size() - pos < length) {
        pos = in.size();
        return std::nullopt;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(in[pos + i]);
        if ((next & 0xC0) != 0x80) {
            // Stop at the offending byte, not after it, because it may start a character of its
            // own: E2 41 42 decodes leniently to U+FFFD, A, B.
            pos += i;
            return std::nullopt;
        }
        value = (value << 6) | (next & 0x3Fu);
    }
    pos += length;
    // The position is already past the sequence, so a well-formed but forbidden one fails as a
    // whole. C0 80 yields 0, below the two-byte minimum 0x80, and ED A0 80 yields the surrogate
    // 0xD800.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return std::nullopt;
    }
    return value;
}

void appendUtf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        // U+1F600 leaves 0xF600: the upper ten bits, 0x3D, give D83D and the lower ten, 0x200,
        // give DE00.
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        // U+20AC takes this branch and becomes E2 82 AC.
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Reads one code point of UTF-16 at pos; nullopt for an unpaired surrogate.
std::optional<char32_t> readUtf16(std::u16string_view in, std::size_t& pos) {
    const char16_t unit = in[pos++];
    if (unit < 0xD800 || unit > 0xDFFF) {
        return unit;
    }
    // The second unit is consumed only when it completes a pair; otherwise the next call reads it
    // on its own.
    if (unit <= 0xDBFF && pos < in.size() && in[pos] >= 0xDC00 && in[pos] <= 0xDFFF) {
        const char16_t low = in[pos++];
        return 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (low - 0xDC00u);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::u16string> DecodeUtf8Strict(std::string_view utf8) {
    // Nearly every text is plain ASCII: widen it in one pass.
    if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return (c & 0x80) == 0; })) {
        return std::u16string(utf8.begin(), utf8.end());
    }
    std::u16string out;
    // This is enough for the whole result: no sequence yields more UTF-16 units than it has bytes,
    // four bytes giving two units.
    out.reserve(utf8.size());
    for (std::size_t pos = 0; pos < utf8.size();) {
        const auto cp = decodeOne(utf8, pos);
        if (!cp) {
            return std::nullopt;
        }
        appendUtf16(out, *cp);
    }
    return out;
}

std::u16string DecodeUtf8Lenient(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    for (std::size_t pos = 0; pos < utf8.size();) {
        appendUtf16(out, decodeOne(utf8, pos).value_or(kReplacement));
    }
    return out;
}

std::optional<std::string> EncodeUtf8Strict(std::u16string_view utf16) {
    if (std::all_of(utf16.begin(), utf16.end(), [](char16_t c) { return c < 0x80; })) {
        std::string ascii(utf16.size(), '\0');
        std::transform(utf16.begin(), utf16.end(), ascii.begin(),
                       [](char16_t c) { return static_cast<char>(c); });
        return ascii;
    }
    std::string out;
    // Only a starting size, since one unit can need up to three bytes.
    out.reserve(utf16.size());
    for (std::size_t pos = 0; pos < utf16.size();) {
        const auto cp = readUtf16(utf16, pos);
        if (!cp) {
            return std::nullopt;
        }
        appendUtf8(out, *cp);
    }
    return out;
}

std::string EncodeUtf8Lenient(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (std::size_t pos = 0; pos < utf16.size();) {
        appendUtf8(out, readUtf16(utf16, pos).value_or(kReplacement));
    }
    return out;
}

}  // namespace VeskWrapper::text
