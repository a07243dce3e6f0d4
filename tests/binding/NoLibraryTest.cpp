// No host library on the search path, and one that appears only later.
#include <gtest/gtest.h>

#include <filesystem>

#include "BrowseProviderTestAccess.h"

namespace VeskWrapper {
namespace {

using Access = BrowseProviderTestAccess;
namespace fs = std::filesystem;

// HOST_DIRECTORY is on this program's library search path; the tests put a copy of the
// scriptable host library there, or take it away. Windows keeps a loaded library's file, so
// the removal after a load may fail: the next program removes it before it loads anything.
const fs::path kCopy = fs::path(HOST_DIRECTORY) / HOST_LIBRARY_NAME;

void removeHostLibrary() {
    std::error_code inUse;
    fs::remove(kCopy, inUse);
}
void provideHostLibrary() {
    removeHostLibrary();
    fs::copy_file(FAKEHOST_LIBRARY, kCopy, fs::copy_options::overwrite_existing);
}

TEST(NoLibrary, ProviderStaysUninitialisedAndAnswersNotInitialised) {
    removeHostLibrary();
    auto& provider = BrowseProvider::Instance();
    EXPECT_FALSE(Access::initialized(provider));
    EXPECT_NE(Access::concurencyLock(provider), nullptr);  // created although the load failed
    // The loader's own words, which name the file it looked for.
    EXPECT_NE(provider.LastLoadFailure().find(HOST_LIBRARY_NAME), std::string::npos)
        << provider.LastLoadFailure();

    uint32_t count = 0;
    _NodeInfo* nodes = nullptr;
    EXPECT_EQ(Access::GetChildren(provider, "A\\B", 1, 1, &count, &nodes), DTL_E_NOT_INITIALIZED);
    uint32_t length = 0;
    EXPECT_EQ(Access::SendMessage(provider, nullptr, 1, nullptr, nullptr, 0, nullptr, &length,
                                  nullptr, &length, 2000, nullptr, 0),
              DTL_E_NOT_INITIALIZED);
    uint32_t error = 77;
    EXPECT_EQ(Access::CreateDtsa(provider, "A\\B", &error, 1), nullptr);
    EXPECT_EQ(error, 77u);
    EXPECT_TRUE(provider.GetDriverList().empty());

    int made = 0;
    EXPECT_EQ(provider.RunRecovered([&] { return ++made, 19u; }), 1);  // nothing to recover
    Access::ResetDtl(provider);  // no reset asked for: nothing happens
    EXPECT_FALSE(Access::initialized(provider));
    provider.Dispose();  // ends the provider: nothing is published, nothing loads again
    EXPECT_EQ(Access::abandonedCalls(provider), nullptr);
    EXPECT_EQ(Access::concurencyLock(provider), nullptr);
    Access::resetNeeded(provider) = true;
    Access::ResetDtl(provider);
    EXPECT_FALSE(Access::initialized(provider));
}

TEST(NoLibrary, FailedReloadKeepsAskingAndALaterReloadSucceeds) {
    removeHostLibrary();
    auto& provider = BrowseProvider::Instance();
    Access::resetNeeded(provider) = true;
    Access::ResetDtl(provider);
    EXPECT_FALSE(Access::initialized(provider));
    EXPECT_TRUE(Access::resetNeeded(provider));

    EXPECT_FALSE(provider.LastLoadFailure().empty());

    provideHostLibrary();
    Access::ResetDtl(provider);
    EXPECT_TRUE(Access::initialized(provider));
    EXPECT_EQ(provider.LastLoadFailure(), "");
    EXPECT_FALSE(Access::resetNeeded(provider));
    removeHostLibrary();
}

}  // namespace
}  // namespace VeskWrapper
