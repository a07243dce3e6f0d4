// Tables are written in plain string literals; paths are 16-bit text.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cippath/PathSegment.h"

namespace VeskWrapper::testing {

inline std::u16string u16(std::string_view text) {
    return std::u16string(text.begin(), text.end());
}

// Readable in failure messages: other than printable ASCII and tab shows as \uXXXX.
inline std::string printable(std::u16string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char16_t c : text) {
        if ((c >= 0x20 && c < 0x7F) || c == u'\t') {
            out.push_back(static_cast<char>(c));
        } else {
            out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4) {
                out.push_back(hex[(c >> shift) & 0xF]);
            }
        }
    }
    return out;
}

struct Segment {
    std::int32_t kind;
    std::string text;
    bool operator==(const Segment&) const = default;
};

inline std::vector<Segment> printableSegments(const std::vector<stPATH_SEGMENT>& segments) {
    std::vector<Segment> out;
    for (const stPATH_SEGMENT& segment : segments) {
        out.push_back({segment.nType, printable(segment.strValue)});
    }
    return out;
}

inline void PrintTo(const Segment& segment, std::ostream* os) {
    *os << "{" << segment.kind << ", \"" << segment.text << "\"}";
}

}  // namespace VeskWrapper::testing
