// Little-endian encoding of CIP values into a growing byte vector.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace dtl::model {

inline void putU8(std::vector<uint8_t>& out, uint8_t v) {
    out.push_back(v);
}

inline void putU16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

inline void putU32(std::vector<uint8_t>& out, uint32_t v) {
    putU16(out, static_cast<uint16_t>(v));
    putU16(out, static_cast<uint16_t>(v >> 16));
}

inline void putBytes(std::vector<uint8_t>& out, std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
}

// SHORT_STRING: a length byte and the characters (at most 255).
inline void putShortString(std::vector<uint8_t>& out, std::string_view text) {
    putU8(out, static_cast<uint8_t>(text.size()));
    putBytes(out, text);
}

// STRING as the TCP/IP Interface object holds it: u16 length, characters, pad to even.
inline void putPaddedString(std::vector<uint8_t>& out, std::string_view text) {
    putU16(out, static_cast<uint16_t>(text.size()));
    putBytes(out, text);
    if (text.size() % 2 != 0) {
        putU8(out, 0);
    }
}

}  // namespace dtl::model
