// The single provider, loading, resets and disposal, over the scriptable host library.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "BrowseProviderTestAccess.h"
#include "FakeHost.h"

namespace VeskWrapper {
namespace {

using Access = BrowseProviderTestAccess;

// Has to be the first use of the provider in the process: the host is not reset here, so the count
// covers everything since the start, and only the first Instance call loads the library.
TEST(Instance, TwoThreadsAtOnceGetOneProviderLoadedOnce) {
    BrowseProvider* seen[2] = {};
    std::thread first([&] { seen[0] = &BrowseProvider::Instance(); });
    std::thread second([&] { seen[1] = &BrowseProvider::Instance(); });
    first.join();
    second.join();
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_TRUE(Access::initialized(*seen[0]));
    // An assertion that stops the test, because the next line reads the first recorded call.
    ASSERT_EQ(fakehost::count("DTL_INIT_QMX_EX"), 1);
    EXPECT_EQ(fakehost::calls()[0].numbers, (std::vector<uint64_t>{0, 64, 0}));
}

// An unchanged lock address shows that the second call did not build a new lock, which other
// threads might be holding. The count of one includes the load made by the first Instance call.
TEST(InitDtl, AgainWhileInitialisedTouchesNothing) {
    auto& provider = BrowseProvider::Instance();
    auto* lock = Access::concurencyLock(provider);
    Access::InitDtl(provider);
    EXPECT_EQ(Access::concurencyLock(provider), lock);
    EXPECT_EQ(fakehost::count("DTL_INIT_QMX_EX"), 1);
}

TEST(ResetDtl, WithoutRequestOnlyTakesTheLock) {
    auto& provider = BrowseProvider::Instance();
    fakehost::reset();
    const auto resets = provider.ResetCount();
    Access::ResetDtl(provider);
    EXPECT_TRUE(fakehost::calls().empty());
    EXPECT_TRUE(Access::initialized(provider));
    EXPECT_EQ(provider.ResetCount(), resets);
}

// All eight threads may find the request pending, but the one that reloads also clears it, so the
// others have nothing left to do. One unload, one load and a reset count raised by one prove it.
TEST(ResetDtl, ManyThreadsAskingReloadOnce) {
    auto& provider = BrowseProvider::Instance();
    fakehost::reset();
    const auto resets = provider.ResetCount();
    Access::resetNeeded(provider) = true;
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] { Access::ResetDtl(provider); });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(fakehost::callNames(), (std::vector<std::string>{"DTL_UNINIT", "DTL_INIT_QMX_EX"}));
    EXPECT_TRUE(Access::initialized(provider));
    EXPECT_FALSE(Access::resetNeeded(provider));
    EXPECT_EQ(provider.ResetCount(), resets + 1);
}

// Host calls made without the process-wide lock never overlap the unload of a reset.
TEST(ResetDtl, UnlockedHostCallsNeverRunDuringUnloadAndReload) {
    auto& provider = BrowseProvider::Instance();
    fakehost::reset();
    // True from the start of an unload until the following load; a driver list call that sees it
    // set has run while the library was down.
    std::atomic<bool> reloading{false};
    std::atomic<int> overlaps{0};
    fakehost::hooks().uninit = [&](uint32_t) {
        reloading = true;
        // Keeps the library unloaded long enough for the four readers to run into the gap if
        // nothing held them back.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        return DTL_SUCCESS;
    };
    fakehost::hooks().init = [&](uint32_t, uint32_t, uint32_t) {
        reloading = false;
        return DTL_SUCCESS;
    };
    fakehost::hooks().driverList = [&](dtldriver_ex*, uint32_t* count, uint32_t) {
        overlaps += reloading ? 1 : 0;
        *count = 1;
        return DTL_SUCCESS;
    };
    // Lets the readers call without pause for as long as the resets go on.
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i) {
        readers.emplace_back([&] {
            while (!stop) {
                provider.GetDriverList();
            }
        });
    }
    for (int i = 0; i < 50; ++i) {
        // Each round makes its own request, since a reset clears it; 50 rounds must therefore give
        // exactly 50 unloads.
        Access::resetNeeded(provider) = true;
        Access::ResetDtl(provider);
    }
    stop = true;
    // The readers use the hooks and this test's locals, so they have to finish before the checks
    // and the reset below.
    for (auto& t : readers) {
        t.join();
    }
    EXPECT_EQ(overlaps, 0);
    EXPECT_EQ(fakehost::count("DTL_UNINIT"), 50);
    EXPECT_TRUE(Access::initialized(provider));
    fakehost::reset();  // the hooks use this test's locals; the clean-up at exit calls one
}

// Leaves the shared provider disposed for the rest of the process, so a later test that needs a
// loaded library has to load it again itself.
TEST(Dispose, TwiceShutsDownOnceAndLeavesTheSameUninitialisedProvider) {
    auto& provider = BrowseProvider::Instance();
    fakehost::reset();
    provider.Dispose();
    provider.Dispose();
    EXPECT_EQ(fakehost::callNames(), std::vector<std::string>{"DTL_UNINIT"});
    EXPECT_EQ(&BrowseProvider::Instance(), &provider);
    EXPECT_FALSE(Access::initialized(provider));
    // Disposal also releases the lock and the abandoned calls, and the null pointers are what
    // later operations can recognise it by.
    EXPECT_EQ(Access::concurencyLock(provider), nullptr);
    EXPECT_EQ(Access::abandonedCalls(provider), nullptr);

    // Even a pending request must not bring the library back after disposal. The host was reset at
    // the start of the test, so the final count of zero covers both the reset and the driver list
    // call.
    Access::resetNeeded(provider) = true;
    Access::ResetDtl(provider);  // no lock any more: returns at once
    EXPECT_FALSE(Access::initialized(provider));
    EXPECT_TRUE(provider.GetDriverList().empty());
    EXPECT_EQ(fakehost::count("DTL_INIT_QMX_EX"), 0);
}

// A null source gives an empty string rather than a null pointer.
TEST(GetStringCopy, MakesAPrivateTerminatedCopy) {
    auto empty = Access::GetStringCopy(nullptr);
    EXPECT_EQ(empty[0], '\0');

    const char text[] = "abc";
    auto copy = Access::GetStringCopy(text);
    EXPECT_NE(copy.get(), text);
    // Comparing four bytes for three letters includes the terminating zero.
    EXPECT_EQ(std::memcmp(copy.get(), "abc", 4), 0);
}

}  // namespace
}  // namespace VeskWrapper
