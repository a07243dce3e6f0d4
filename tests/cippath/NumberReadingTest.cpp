// Number readings behave as on a platform with a 32-bit long, whatever long is here.
#include "cippath/NumberReading.h"

#include <gtest/gtest.h>

#include "AsciiText.h"

namespace VeskWrapper::cippath {
namespace {

using VeskWrapper::testing::u16;

struct LongCase {
    const char* text;
    std::int32_t value;
};

TEST(ReadLong, ReadsDecimalFromTheStartAndClampsTo32Bits) {
    // Values beyond the range stop at the nearest limit at both ends. A blank after the sign gives
    // 0, and 0x1F reads only its leading 0. The minimum is written as -2147483647 - 1 because
    // 2147483648 does not fit a 32-bit int.
    const LongCase cases[] = {
        {"15", 15},
        {" \t+16x", 16},
        {"-3", -3},
        {"abc", 0},
        {"", 0},
        {"- 5", 0},
        {"0x1F", 0},
        {"2147483647", 2147483647},
        {"2147483648", 2147483647},
        {"99999999999", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"-4294967296", -2147483647 - 1},
    };
    for (const LongCase& c : cases) {
        EXPECT_EQ(readLong(u16(c.text)), c.value) << c.text;
    }
}

// end is the number of characters used, including white space, sign and prefix; it is 0 if no
// digit was found.
struct UnsignedCase {
    const char* text;
    int base;
    std::uint32_t value;
    std::size_t end;
};

TEST(ReadUnsignedLong, FollowsStrtoulOfA32BitLong) {
    // A minus sign wraps modulo 2^32: 4294967296 - 4294967289 = 7. A magnitude that is too large
    // gives the maximum with either sign. In base 0, 08 is octal and stops after its 0, and 0x
    // without a hex digit also reads just the 0.
    const UnsignedCase cases[] = {
        {"42", 10, 42, 2},
        {"\t 7", 10, 7, 3},
        {"+7", 10, 7, 2},
        {"-1", 10, 4294967295u, 2},
        {"-4294967289", 10, 7, 11},
        {"4294967295", 10, 4294967295u, 10},
        {"4294967296", 10, 4294967295u, 10},
        {"-4294967296", 10, 4294967295u, 11},
        {"+", 10, 0, 0},
        {" x", 10, 0, 0},
        {"0x1f", 10, 0, 1},
        {"0x1f", 0, 31, 4},
        {"0XFF", 0, 255, 4},
        {"0x", 0, 0, 1},
        {"0xg", 0, 0, 1},
        {"010", 0, 8, 3},
        {"08", 0, 0, 1},
        {"0", 0, 0, 1},
        {"255", 0, 255, 3},
        {"-0x10", 0, 4294967280u, 5},
    };
    for (const UnsignedCase& c : cases) {
        const UnsignedReading reading = readUnsignedLong(u16(c.text), c.base);
        EXPECT_EQ(reading.value, c.value) << c.text << " base " << c.base;
        EXPECT_EQ(reading.end, c.end) << c.text << " base " << c.base;
    }
}

}  // namespace
}  // namespace VeskWrapper::cippath
