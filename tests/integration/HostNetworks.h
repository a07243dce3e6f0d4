// The wrapper over the real host library, configured with the built-in plant and the test
// networks (SIM-1, MSG-1, BRW-1, RST-1).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "TestEnvironment.h"
#include "VeskWrapper/BrowseProvider.h"

namespace VeskWrapper::testing {

// Must run before the first use of the provider, which loads and initialises the host library.
class TestNetworks : public ::testing::Environment {
public:
    void SetUp() override { testenv::setVariable("DTL_TORVE_CONFIG", TEST_NETWORKS_CONFIG); }
};

// The workstation node's browse path ("NAME", without separator).
inline std::u16string workstation(BrowseProvider& provider) {
    uint32_t result = 77;
    const auto top = provider.GetChildren(u"", 1000, result);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(top.size(), 1u);
    return top.empty() ? std::u16string() : top[0].Path.value_or(u"");
}

inline std::u16string devicePath(BrowseProvider& provider, const std::u16string& driver,
                                 const std::u16string& rest) {
    return workstation(provider) + u"!" + driver + u"\\" + rest;
}

}  // namespace VeskWrapper::testing
