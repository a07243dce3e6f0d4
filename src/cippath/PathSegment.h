// One segment of a parsed CIP path, as held in the composition object's segment lists.
#pragma once

#include <cstdint>
#include <string>

namespace VeskWrapper {

// Segment kinds.
enum : std::int32_t {
    SEG_DRIVER = 0,        // driver prefix up to and including its "!" (may be empty)
    SEG_PORT = 1,          // port number; empty text: placeholder before a primary extended item
    SEG_LINK = 2,          // link address
    SEG_EXT_LINK = 3,      // whole extended link address item: lead, length, codes, pad
    SEG_OFFSET_PLUS = 4,   // offset path text after its plus sign
    SEG_OFFSET_MINUS = 5,  // offset path text after its minus sign
};

struct stPATH_SEGMENT {
    std::int32_t nType = 0;
    // Written into combined paths exactly as it stands.
    std::u16string strValue;
};

}  // namespace VeskWrapper
