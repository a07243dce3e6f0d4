// Translation of CIP connection failures, and the mapping of the security object's state.
#include <gtest/gtest.h>

#include <set>

#include "BrowseProviderTestAccess.h"

namespace VeskWrapper {
namespace {

using Access = BrowseProviderTestAccess;

// Checks three small mappings, reached through BrowseProviderTestAccess: a failure status with its
// extended code to a result, an extended code to a yes or no, and a security state byte to the
// reported value. Each depends on its arguments alone here, so no device is scripted.
TEST(HandleDTLErrorStatus, TranslatesOnlyConnectionFailuresItKnows) {
    struct Case {
        std::uint32_t status;
        std::uint16_t extended;
        std::uint32_t expected;
    };
    // Under 0x401, 0x0318 gives 0xFFFF and the security codes give 0x1FFFF; their neighbours
    // 0x032C and 0x0333 leave 0x401 as it was. Under another status the extended code changes
    // nothing.
    const Case cases[] = {
        {0x401, 0x0318, 0xFFFF},  {0x401, 0x032D, 0x1FFFF}, {0x401, 0x0330, 0x1FFFF},
        {0x401, 0x0332, 0x1FFFF}, {0x401, 0x032C, 0x401},   {0x401, 0x0333, 0x401},
        {0x401, 0x0915, 0x401},   {0x401, 0x0950, 0x401},   {0x401, 0x0990, 0x401},
        {0x401, 0x0000, 0x401},   {0x40F, 0x0318, 0x40F},   {0x411, 0x0318, 0x411},
        {0x0318, 0x0318, 0x0318}, {0x0001, 0x0318, 0x0001}, {0x0000, 0x032D, 0x0000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.status << " / " << c.extended);
        EXPECT_EQ(Access::HandleDTLErrorStatus(c.status, c.extended), c.expected);
    }
}

TEST(IsCIPSecurityConfigured, RecognisesExactlyTheSixCodes) {
    const std::set<std::uint16_t> security = {0x032D, 0x032E, 0x032F, 0x0330, 0x0331, 0x0332};
    // The counter is wider than the code because a 16-bit one would wrap at 0xFFFF and loop
    // forever.
    for (std::uint32_t code = 0; code <= 0xFFFF; ++code) {
        const auto extended = static_cast<std::uint16_t>(code);
        ASSERT_EQ(Access::IsCIPSecurityConfigured(extended),
                  static_cast<std::int32_t>(security.count(extended)))
            << std::hex << code;
    }
}

TEST(ConvertEIPSOState, MapsEveryStateByte) {
    // 0 factory default and 5 deconfigured count as not configured, 2 configured keeps its
    // value, every other byte is 1.
    const std::int32_t expected[6] = {0, 1, 2, 1, 1, 0};
    for (unsigned state = 0; state <= 255; ++state) {
        ASSERT_EQ(Access::ConvertEIPSOState(static_cast<std::uint8_t>(state)),
                  state < 6 ? expected[state] : 1)
            << state;
    }
}

}  // namespace
}  // namespace VeskWrapper
