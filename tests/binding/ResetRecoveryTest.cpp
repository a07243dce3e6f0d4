// The library's recovery from resets: an operation is done again when a reset began during it
// or it met 19 or 38, boundedly, and repeated attempts run alone.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "BrowseProviderTestAccess.h"
#include "FakeHost.h"

namespace VeskWrapper {
namespace {

using Access = BrowseProviderTestAccess;

// What one attempt does: its result, and whether it asks for a reset or another thread's
// reset runs during it.
struct Step {
    std::uint32_t result;
    bool asksForReset = false;
    bool resetDuringIt = false;
};

struct RecoveryCase {
    const char* name;
    std::vector<Step> steps;  // the last one repeats
    int attempts;
    int reloads;
};

TEST(RunRecovered, RepeatsWhatAResetSpoiledAndNothingElse) {
    const RecoveryCase cases[] = {
        {"succeeds at once", {{0}}, 1, 0},
        {"fails for itself", {{0x401}}, 1, 0},
        {"met 19 and asked for a reset", {{19, true}, {0}}, 2, 1},
        {"cancelled by another's reset", {{38}, {0}}, 2, 0},
        {"a reset began during it", {{0, false, true}, {0}}, 2, 1},
        {"19 every time", {{19, true}}, BrowseProvider::RecoveryAttempts, 3},
    };
    auto& provider = BrowseProvider::Instance();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fakehost::reset();
        std::size_t made = 0;
        const int attempts = provider.RunRecovered([&] {
            const Step& step = c.steps[std::min(made++, c.steps.size() - 1)];
            if (step.asksForReset) {
                Access::resetNeeded(provider) = true;
            }
            if (step.resetDuringIt) {
                Access::resetNeeded(provider) = true;
                Access::ResetDtl(provider);
            }
            return step.result;
        });
        EXPECT_EQ(attempts, c.attempts);
        EXPECT_EQ(made, static_cast<std::size_t>(c.attempts));
        EXPECT_EQ(fakehost::count("DTL_UNINIT"), c.reloads);
        EXPECT_TRUE(Access::initialized(provider));
    }
}

TEST(RunRecovered, RecoveredGivesTheLastOutcome) {
    auto& provider = BrowseProvider::Instance();
    int made = 0;
    const auto outcome = provider.Recovered(
        [&] {
            ++made;
            return std::pair(made, made == 1 ? 38u : 0u);
        },
        [](const auto& o) { return o.second; });
    EXPECT_EQ(outcome, std::pair(2, 0u));
}

TEST(RunRecovered, ARepeatedAttemptWaitsForTheOthersRunning) {
    auto& provider = BrowseProvider::Instance();
    std::atomic<bool> firstDone{false};
    std::atomic<bool> otherRunning{false};
    std::atomic<bool> overlapped{false};
    std::thread other([&] {
        provider.RunRecovered([&] {
            otherRunning = true;
            while (!firstDone.load()) {
                std::this_thread::yield();
            }
            // Long enough for a repeat that did not wait to start meanwhile.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            otherRunning = false;
            return 0u;
        });
    });
    while (!otherRunning.load()) {
        std::this_thread::yield();
    }
    int made = 0;
    provider.RunRecovered([&] {
        if (++made == 1) {
            firstDone = true;
            return 38u;  // cancelled by a reset: done again, alone
        }
        overlapped = otherRunning.load();
        return 0u;
    });
    other.join();
    EXPECT_EQ(made, 2);
    EXPECT_FALSE(overlapped);
}

TEST(RunRecovered, WithinAnAttemptMakesItsOwnOnce) {
    auto& provider = BrowseProvider::Instance();
    int inner = 0;
    int outer = 0;
    provider.RunRecovered([&] {
        ++outer;
        EXPECT_EQ(provider.RunRecovered([&] { return ++inner, 38u; }), 1);
        return outer == 1 ? 38u : 0u;
    });
    EXPECT_EQ(outer, 2);
    EXPECT_EQ(inner, 2);
}

}  // namespace
}  // namespace VeskWrapper
