#include "TerminalText.h"

#include <array>
#include <cstdio>
#include <optional>
#include <utility>

namespace vesk {
namespace {

bool isContinuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Bytes of `text` that hold its first `count` code points.
std::size_t prefixBytes(std::string_view text, std::size_t count) {
    std::size_t at = 0;
    for (std::size_t seen = 0; at < text.size(); ++at) {
        if (!isContinuation(text[at]) && seen++ == count) {
            break;
        }
    }
    return at;
}

std::size_t codePoints(std::string_view text) {
    std::size_t count = 0;
    for (char c : text) {
        count += isContinuation(c) ? 0 : 1;
    }
    return count;
}

// Above the C0 controls: DEL, the C1 controls, the format characters (general category Cf,
// Unicode 15) and the two separators.
constexpr std::pair<char32_t, char32_t> kHiddenRanges[] = {
    {0x007F, 0x009F},    // DEL, C1 controls
    {0x00AD, 0x00AD},    // soft hyphen
    {0x0600, 0x0605},    // Arabic number signs
    {0x061C, 0x061C},    // Arabic letter mark
    {0x06DD, 0x06DD},    // Arabic end of ayah
    {0x070F, 0x070F},    // Syriac abbreviation mark
    {0x0890, 0x0891},    // Arabic pound and piastre marks above
    {0x08E2, 0x08E2},    // Arabic disputed end of ayah
    {0x180E, 0x180E},    // Mongolian vowel separator
    {0x200B, 0x200F},    // zero-width space, non-joiner, joiner; left-to-right, right-to-left mark
    {0x2028, 0x2029},    // line and paragraph separators
    {0x202A, 0x202E},    // bidirectional embeddings and overrides, pop
    {0x2060, 0x2064},    // word joiner, invisible operators
    {0x2066, 0x206F},    // bidirectional isolates, deprecated format characters
    {0xFEFF, 0xFEFF},    // zero-width no-break space (byte order mark)
    {0xFFF9, 0xFFFB},    // interlinear annotation
    {0x110BD, 0x110BD},  // Kaithi number sign
    {0x110CD, 0x110CD},  // Kaithi number sign above
    {0x13430, 0x1343F},  // Egyptian hieroglyph format controls
    {0x1BCA0, 0x1BCA3},  // shorthand format controls
    {0x1D173, 0x1D17A},  // musical symbol format controls
    {0xE0001, 0xE0001},  // language tag
    {0xE0020, 0xE007F},  // tag characters
};

// The code point of a well-formed UTF-8 sequence at the start of `text`, and its length.
std::optional<std::pair<char32_t, std::size_t>> decode(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = lead < 0x80                    ? 1
                         : lead >= 0xC2 && lead <= 0xDF ? 2
                         : lead >= 0xE0 && lead <= 0xEF ? 3
                         : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                        : 0;
    if (length == 0 || length > text.size()) {
        return std::nullopt;
    }
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if (!isContinuation(text[i])) {
            return std::nullopt;
        }
        c = (c << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
    }
    constexpr std::array<char32_t, 5> kShortest{0, 0, 0x80, 0x800, 0x10000};
    if (c < kShortest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        return std::nullopt;
    }
    return std::pair{c, length};
}

// Walks `text`, writing each hidden code point from `from` on with `escape` and everything
// else as it is.
template <typename Escape>
std::string escaped(std::string_view text, char32_t from, Escape escape) {
    // Runs of printable ASCII (and of the C0 controls too, from DEL up) go out whole: most
    // text is nothing else, and a JSON document is long.
    const auto plain = [from](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x7F && (byte >= 0x20 || from > byte);
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::size_t run = i;
        while (run < text.size() && plain(text[run])) {
            ++run;
        }
        if (run > i) {
            out.append(text.substr(i, run - i));
            i = run;
            continue;
        }
        const auto decoded = decode(text.substr(i));
        if (decoded && decoded->first >= from && isHiddenCodePoint(decoded->first)) {
            out.append(escape(decoded->first));
            i += decoded->second;
        } else {
            const std::size_t length = decoded ? decoded->second : 1;
            out.append(text.substr(i, length));
            i += length;
        }
    }
    return out;
}

std::string hex(const char* format, unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

bool isHiddenCodePoint(char32_t c) {
    if (c < 0x20) {
        return true;
    }
    for (const auto& [first, last] : kHiddenRanges) {
        if (c >= first && c <= last) {
            return true;
        }
    }
    return false;
}

std::size_t displayWidth(std::string_view text) {
    return codePoints(text);
}

std::string printable(std::string_view text) {
    return escaped(text, 0, [](char32_t c) -> std::string {
        switch (c) {
            case U'\t':
                return "\\t";
            case U'\n':
                return "\\n";
            case U'\r':
                return "\\r";
            default:
                break;
        }
        if (c < 0x80) {
            return hex("\\x%02X", c);
        }
        return c <= 0xFFFF ? hex("\\u%04X", c) : hex("\\U%08X", c);
    });
}

std::string jsonSafe(std::string_view json) {
    // ASCII is left alone: outside strings it is the document's own, and the writer has
    // escaped the controls inside them. What is above it occurs only inside strings.
    return escaped(json, 0x7F, [](char32_t c) -> std::string {
        if (c <= 0xFFFF) {
            return hex("\\u%04X", c);
        }
        const char32_t above = c - 0x10000;
        return hex("\\u%04X", 0xD800 + (above >> 10)) + hex("\\u%04X", 0xDC00 + (above & 0x3FF));
    });
}

std::string shortened(std::string_view text) {
    const std::size_t length = codePoints(text);
    if (length <= kMessagePathLimit) {
        return std::string(text);
    }
    constexpr std::size_t kHead = kMessagePathLimit / 2;
    constexpr std::size_t kTail = kMessagePathLimit - kHead - 1;
    std::string out(text.substr(0, prefixBytes(text, kHead)));
    out.append("…");
    out.append(text.substr(prefixBytes(text, length - kTail)));
    return out;
}

}  // namespace vesk
