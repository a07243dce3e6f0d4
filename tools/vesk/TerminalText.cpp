#include "TerminalText.h"

#include <cstdio>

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

}  // namespace

std::size_t displayWidth(std::string_view text) {
    return codePoints(text);
}

std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        char escape[8];
        if (byte == '\t') {
            out.append("\\t");
        } else if (byte == '\n') {
            out.append("\\n");
        } else if (byte == '\r') {
            out.append("\\r");
        } else if (byte < 0x20 || byte == 0x7F) {
            std::snprintf(escape, sizeof escape, "\\x%02X", byte);
            out.append(escape);
        } else if (byte == 0xC2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            // U+0080 to U+009F, the C1 controls, in UTF-8.
            std::snprintf(escape, sizeof escape, "\\u%04X",
                          static_cast<unsigned char>(text[i + 1]));
            out.append(escape);
            ++i;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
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
