// A host library that lacks one of the fourteen entry points counts as not loaded.
#include <gtest/gtest.h>

#include "BrowseProviderTestAccess.h"
#include "FakeHost.h"

namespace VeskWrapper {
namespace {

using Access = BrowseProviderTestAccess;

TEST(MissingEntryPoint, LibraryIsNotLoadedAndNothingIsCalled) {
    auto& provider = BrowseProvider::Instance();
    EXPECT_FALSE(Access::initialized(provider));
    EXPECT_FALSE(Access::hasLibrary(provider));
    EXPECT_EQ(provider.LastLoadFailure(), "the host library has no entry point DTL_DestroyTarget");
    uint32_t count = 0;
    _NodeInfo* nodes = nullptr;
    EXPECT_EQ(Access::GetChildren(provider, "A\\B", 0, 0, &count, &nodes), DTL_E_NOT_INITIALIZED);
    EXPECT_TRUE(provider.GetDriverList().empty());

    Access::resetNeeded(provider) = true;
    Access::ResetDtl(provider);
    EXPECT_FALSE(Access::initialized(provider));
    EXPECT_TRUE(fakehost::calls().empty());
}

}  // namespace
}  // namespace VeskWrapper
