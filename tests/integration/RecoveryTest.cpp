// Recovery end to end through the real host library: a driver restart, browse statuses 24 and
// 19, devices that answer late or never, and CIP connection failures.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "BrowseProviderTestAccess.h"
#include "FakeClock.h"
#include "HostNetworks.h"

namespace VeskWrapper {
namespace {

using Access = BrowseProviderTestAccess;
using testing::devicePath;

const auto* environment = ::testing::AddGlobalTestEnvironment(new testing::TestNetworks);

TEST(Recovery, DriverRestartAsksForAResetAndTheNextOperationRecovers) {
    auto& provider = BrowseProvider::Instance();
    const std::u16string witness = devicePath(provider, u"RST-1", u"10.60.0.1");
    // The driver restarts after four calls addressed to it; a query makes five, so the first
    // one meets the restart in one of its later requests, which answer 19.
    uint32_t result = 77;
    const auto first = provider.GetAllProperties(witness, 1, result);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(first.size(), 13u);
    EXPECT_TRUE(Access::resetNeeded(provider));
    EXPECT_EQ(std::get<std::int16_t>(*first.Find(u"EIPSOState")), 0);  // its request met 19

    const auto second = provider.GetAllProperties(witness, 1, result);  // resets first
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(second.size(), 13u);
    EXPECT_FALSE(Access::resetNeeded(provider));
    EXPECT_EQ(std::get<std::u16string>(*second.Find(u"DisplayName")), u"Restart Witness");
}

TEST(Recovery, BrowseRetriesWhileTheScanRunsAndResetsAfterNineteen) {
    auto& provider = BrowseProvider::Instance();
    testing::FakeClock clock;
    uint32_t result = 77;
    provider.GetChildren(devicePath(provider, u"BRW-1", u"10.40.0.1"), 1000, result);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(clock.Sleeps(), std::vector<uint32_t>{100});  // 24, then 24 and 0 in the retries

    const std::u16string once = devicePath(provider, u"BRW-1", u"10.40.0.2");
    provider.GetChildren(once, 1000, result);
    EXPECT_EQ(result, static_cast<uint32_t>(DTL_E_NOT_INITIALIZED));
    const auto ports = provider.GetChildren(once, 1000, result);  // resets first
    EXPECT_EQ(result, 0u);
    EXPECT_FALSE(Access::resetNeeded(provider));
}

TEST(Recovery, ConnectionRefusalsAreTranslated) {
    auto& provider = BrowseProvider::Instance();
    uint32_t result = 0;
    EXPECT_TRUE(
        provider.GetAllProperties(devicePath(provider, u"MSG-1", u"10.50.0.4"), 1, result).empty());
    EXPECT_EQ(result, 0xFFFFu);  // link address to self
    provider.GetAllProperties(devicePath(provider, u"MSG-1", u"10.50.0.5"), 1, result);
    EXPECT_EQ(result, 0x1FFFFu);  // CIP Security configured
}

// Waits (bounded) until no abandoned request is left.
bool registryDrains(BrowseProvider& provider) {
    for (int i = 0; i < 500; ++i) {
        {
            binding::ConcurrencyLock::Hold hold(*Access::concurencyLock(provider));
            if (Access::abandonedCalls(provider)->empty()) {
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(Recovery, LateAndMissingRepliesAreAbandonedAndLateOnesReleased) {
    auto& provider = BrowseProvider::Instance();
    testing::FakeClock clock;  // the wrapper's 2000 polls pass at once
    uint32_t result = 0;
    EXPECT_TRUE(
        provider.GetAllProperties(devicePath(provider, u"MSG-1", u"10.50.0.2"), 1, result).empty());
    EXPECT_EQ(result, 18u);
    EXPECT_EQ(clock.WaitCount(), 2000u);
    // The late reply arrives after the wrapper gave up, and its completion releases the record.
    EXPECT_TRUE(registryDrains(provider));

    provider.GetAllProperties(devicePath(provider, u"MSG-1", u"10.50.0.1"), 1, result);
    EXPECT_EQ(result, 18u);
    binding::ConcurrencyLock::Hold hold(*Access::concurencyLock(provider));
    EXPECT_EQ(Access::abandonedCalls(provider)->size(), 1u);  // the silent device's request
}

TEST(Recovery, ManyThreadsBrowseAndQueryWhileResetsAreForced) {
    auto& provider = BrowseProvider::Instance();
    const std::u16string bridge = devicePath(provider, u"SIM-1", u"10.10.0.5");
    std::atomic<bool> resetsDone{false};
    std::vector<std::thread> workers;
    for (int i = 0; i < 4; ++i) {
        workers.emplace_back([&, i] {
            for (int n = 0; n < 50 || !resetsDone; ++n) {
                uint32_t result = 77;
                if (i % 2 == 0) {
                    provider.GetChildren(bridge + u"\\Backplane", 1000, result);
                } else {
                    const auto bag = provider.GetAllProperties(bridge, 1, result);
                    EXPECT_TRUE(bag.empty() || bag.size() == 13u);
                }
                if (n > 100000) {
                    break;
                }
            }
        });
    }
    for (int i = 0; i < 40; ++i) {
        Access::resetNeeded(provider) = true;
        Access::ResetDtl(provider);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    resetsDone = true;
    for (auto& t : workers) {
        t.join();
    }
    uint32_t result = 77;
    EXPECT_EQ(provider.GetAllProperties(bridge, 1, result).size(), 13u);
    EXPECT_EQ(result, 0u);
}

}  // namespace
}  // namespace VeskWrapper
