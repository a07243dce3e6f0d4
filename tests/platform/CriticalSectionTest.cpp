// The critical section: taken again by its holder, exclusive among threads.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/CriticalSection.h"

namespace VeskWrapper::platform {
namespace {

// Needs a second thread, because the holder's own TryEnter succeeds. TryEnter does not wait, so
// the join returns even while the caller holds the section, and a successful entry is left on the
// thread that made it.
bool otherThreadCanEnter(CriticalSection& section) {
    bool entered = false;
    std::thread([&] {
        entered = section.TryEnter();
        if (entered) {
            section.Leave();
        }
    }).join();
    return entered;
}

TEST(CriticalSection, HolderEntersAgainAndOthersWaitUntilEveryEntryIsLeft) {
    CriticalSection section;
    section.Enter();
    {
        // Entries held: 1 after Enter, 2 with this hold, 3 after TryEnter, 2 after the Leave, and
        // 1 once the hold goes out of scope. Only the last Leave lets another thread in.
        CriticalSectionHold again(section);
        EXPECT_TRUE(section.TryEnter());
        EXPECT_FALSE(otherThreadCanEnter(section));
        section.Leave();
    }
    EXPECT_FALSE(otherThreadCanEnter(section));  // still held once
    section.Leave();
    EXPECT_TRUE(otherThreadCanEnter(section));
}

TEST(CriticalSection, ManyThreadsNeverHoldItTogether) {
    CriticalSection section;
    constexpr int kThreads = 8;
    constexpr int kRounds = 20000;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    long long total = 0;  // guarded by section only
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                CriticalSectionHold hold(section);
                CriticalSectionHold nested(section);  // as a host call inside a held sequence
                // Only the holder changes this counter, so a value other than 0 before the
                // increment means that another thread is inside as well.
                if (inside.fetch_add(1) != 0) {
                    overlapped = true;
                }
                ++total;
                // Counted down while both holds are still in force; they end with the loop body,
                // after this line.
                inside.fetch_sub(1);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(total, static_cast<long long>(kThreads) * kRounds);
}

}  // namespace
}  // namespace VeskWrapper::platform
