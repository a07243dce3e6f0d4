// The table of completion records: keys that name only live records, records that come back
// zero-filled when their slot is used again, and many threads at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

#include "messaging/CompletionRecords.h"

namespace VeskWrapper::messaging {
namespace {

CompletionRecords& records() {
    return CompletionRecords::Instance();
}

TEST(CompletionRecords, AReleasedKeyFindsNothingEvenWhenItsSlotIsUsedAgain) {
    const std::size_t before = records().LiveCount();
    auto first = records().Create(8);
    ASSERT_NE(first.key, 0u);
    EXPECT_EQ(records().Find(first.key), first.record);
    records().Release(first.key);
    EXPECT_EQ(records().Find(first.key), nullptr);
    records().Release(first.key);  // a second release does nothing

    auto again = records().Create(8);
    EXPECT_EQ(again.record, first.record);  // the slot is used again, allocating nothing
    EXPECT_NE(again.key, first.key);
    EXPECT_EQ(records().Find(first.key), nullptr);
    EXPECT_EQ(records().Find(again.key), again.record);
    EXPECT_EQ(records().LiveCount(), before + 1);
    records().Release(again.key);
    EXPECT_EQ(records().LiveCount(), before);
    for (std::uint32_t made : {0u, 0xFFFFFFFFu, again.key + 1}) {
        EXPECT_EQ(records().Find(made), nullptr) << made;
        records().Release(made);
    }
}

TEST(CompletionRecords, ARecordUsedAgainIsZeroFilledToItsNewCapacity) {
    auto used = records().Create(271);
    used.record->completionStatus = 7;
    used.record->completionFlag.store(1);
    std::fill(used.record->reply.begin(), used.record->reply.end(), 0xAA);
    used.record->replyLength = 3;
    used.record->extendedStatus = {1, 2, 3, 4};
    used.record->extendedStatusLength = 2;
    records().Release(used.key);

    auto fresh = records().Create(4);
    ASSERT_EQ(fresh.record, used.record);
    EXPECT_EQ(fresh.record->completionFlag.load(), 0u);
    EXPECT_EQ(fresh.record->completionStatus, 0u);
    EXPECT_EQ(fresh.record->reply, std::vector<std::uint8_t>(4, 0));
    EXPECT_EQ(fresh.record->replyLength, 4u);
    EXPECT_EQ(fresh.record->extendedStatus, (std::array<std::uint8_t, 4>{}));
    EXPECT_EQ(fresh.record->extendedStatusLength, 4u);
    records().Release(fresh.key);
}

TEST(CompletionRecords, ThreadsCreatingAndReleasingAtOnceNeverShareALiveKey) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 2000;
    std::vector<std::vector<std::uint32_t>> keys(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                auto held = {records().Create(4), records().Create(4)};
                for (const auto& c : held) {
                    c.record->completionStatus = static_cast<std::uint32_t>(t);
                }
                for (const auto& c : held) {
                    // Nobody else wrote into a record while this thread held it.
                    EXPECT_EQ(records().Find(c.key), c.record);
                    EXPECT_EQ(c.record->completionStatus, static_cast<std::uint32_t>(t));
                    keys[t].push_back(c.key);
                    records().Release(c.key);
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // Few slots served all of them: no more than the records held at once.
    std::set<std::uint32_t> slots;
    for (const auto& mine : keys) {
        for (std::uint32_t key : mine) {
            slots.insert(key & 0xFFFFF);
        }
    }
    EXPECT_LE(slots.size(), 2u * kThreads + 4);
}

}  // namespace
}  // namespace VeskWrapper::messaging
