// The builder of logical request paths: the narrowest segment for each value, read back by
// the model's own parser.
#include <gtest/gtest.h>

#include "WireBytes.h"
#include "model/Epath.h"

using namespace enip_test;
using dtl::model::logicalPath;

namespace {

// Each table row goes through logicalPath, is compared byte for byte, and is then parsed back to
// the same three values. Class, instance and attribute are sized separately: class 0xFF stays 20
// FF while instance 0x100 becomes 25 00 00 01, a pad byte and then the value low byte first.
TEST(LogicalPath, EachValueTakesTheNarrowestSegment) {
    const struct {
        uint16_t classId;
        uint16_t instance;
        std::optional<uint16_t> attribute;
        Bytes bytes;
    } cases[] = {
        {0x01, 1, {}, hex("20 01 24 01")},
        {0x01, 1, 7, hex("20 01 24 01 30 07")},
        {0xF6, 0, 2, hex("20 F6 24 00 30 02")},
        {0xFF, 0x100, {}, hex("20 FF 25 00 00 01")},
        {0x0100, 1, 0xFFFF, hex("21 00 00 01 24 01 31 00 FF FF")},
        {0x1234, 0x5678, 0x9ABC, hex("21 00 34 12 25 00 78 56 31 00 BC 9A")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.classId);
        Bytes path = logicalPath(c.classId, c.instance, c.attribute);
        EXPECT_EQ(path, c.bytes);
        auto parsed = dtl::model::parseLogicalPath(path);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->classId, c.classId);
        EXPECT_EQ(parsed->instance, c.instance);
        // Whole optionals are compared, so a missing attribute must come back missing rather than
        // as 0.
        EXPECT_EQ(parsed->attribute, c.attribute);
    }
}

}  // namespace
