// The three host calls made under the process-wide lock, in each state of the provider.
#include <gtest/gtest.h>

#include <future>

#include "BrowseProviderTestAccess.h"
#include "FakeHost.h"

namespace VeskWrapper {
namespace {

using Access = BrowseProviderTestAccess;

// Tells whether the provider's lock is taken at this moment. The try is made on a new thread,
// because the caller may itself be the holder and a lock that lets its holder enter again would
// then look free. A try that succeeds is undone at once with Leave, so the probe does not change
// the lock's state.
bool lockHeldByAnotherThread(BrowseProvider& provider) {
    return !std::async(std::launch::async, [&provider] {
                auto* lock = Access::concurencyLock(provider);
                if (lock == nullptr || !lock->TryEnter()) {
                    return false;
                }
                lock->Leave();
                return true;
            }).get();
}

class SerialisedAccess : public ::testing::Test {
protected:
    void SetUp() override {
        provider = &BrowseProvider::Instance();
        fakehost::reset();
        // The hooks run inside the host call, which is the moment at which the lock has to be
        // held. They answer 42, 43 and 44, three different values, so a result handed back by the
        // wrong call would show in the expectations.
        fakehost::hooks().getChildren = [this](const char*, uint32_t, uint32_t, uint32_t* count,
                                               _NodeInfo**) {
            lockWasHeld = lockHeldByAnotherThread(*provider);
            *count = 7;
            return 42;
        };
        fakehost::hooks().sendMessage = [this](dtsa_type*, int32_t, const uint8_t*, const uint8_t*,
                                               uint32_t, uint8_t*, uint32_t*, uint8_t*, uint32_t*,
                                               uint32_t, DTL_CIP_COMPLETION, uint32_t) {
            lockWasHeld = lockHeldByAnotherThread(*provider);
            return 43;
        };
        fakehost::hooks().createDtsaFromPath = [this](const char*, uint32_t* error, uint32_t) {
            lockWasHeld = lockHeldByAnotherThread(*provider);
            *error = 44;
            return &record;
        };
    }

    struct Outcome {
        DTL_RETVAL children;
        DTL_RETVAL message;
        dtsa_type* dtsa;
        uint32_t error;
    };

    // Makes the three calls in a fixed order: children, message, handle. The tests rely on that
    // order when they index the recorded calls.
    Outcome callAll() {
        uint32_t count = 0;
        _NodeInfo* nodes = nullptr;
        uint8_t reply[4] = {};
        uint32_t replyLength = 4;
        uint8_t ext[4] = {};
        uint32_t extLength = 4;
        uint8_t ioi[] = {2, 0x20, 1, 0x24, 1};
        Outcome outcome{};
        outcome.children = Access::GetChildren(*provider, "A\\B", 1, 500, &count, &nodes);
        outcome.message = Access::SendMessage(*provider, &record, 1, ioi, ioi, 0, reply,
                                              &replyLength, ext, &extLength, 2000, nullptr, 9);
        // 77 is a value that no hook writes. Afterwards 77 means the error was left alone, 44 that
        // the hook ran, and 19 that the provider answered by itself.
        outcome.error = 77;
        outcome.dtsa = Access::CreateDtsa(*provider, "A\\B", &outcome.error, 1);
        return outcome;
    }

    BrowseProvider* provider = nullptr;
    dtsa_type record{};
    bool lockWasHeld = false;
};

TEST_F(SerialisedAccess, ReadyPassesArgumentsAndResultsThroughUnderTheLock) {
    const Outcome outcome = callAll();
    EXPECT_EQ(outcome.children, 42);
    EXPECT_EQ(outcome.message, 43);
    EXPECT_EQ(outcome.dtsa, &record);
    EXPECT_EQ(outcome.error, 44u);
    EXPECT_TRUE(lockWasHeld);
    const auto calls = fakehost::calls();
    // An ASSERT, because the lines below index the first three calls and must not run on a shorter
    // list.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].text, "A\\B");
    EXPECT_EQ(calls[0].numbers, (std::vector<uint64_t>{1, 500}));
    EXPECT_EQ(calls[1].numbers[1], 1u);     // service
    EXPECT_EQ(calls[1].numbers[5], 2000u);  // time-out
    EXPECT_EQ(calls[1].numbers[6], 9u);     // callback parameter
    EXPECT_EQ(calls[2].numbers, std::vector<uint64_t>{1});
}

TEST_F(SerialisedAccess, NotInitialisedAnswersWithoutCalling) {
    Access::initialized(*provider) = false;
    const Outcome outcome = callAll();
    // Put back before the expectations: the provider is one instance shared by the tests, and a
    // flag left false would make the later ones fail.
    Access::initialized(*provider) = true;
    EXPECT_EQ(outcome.children, DTL_E_NOT_INITIALIZED);
    EXPECT_EQ(outcome.message, DTL_E_NOT_INITIALIZED);
    EXPECT_EQ(outcome.dtsa, nullptr);
    EXPECT_EQ(outcome.error, 77u);  // not written
    EXPECT_TRUE(fakehost::calls().empty());
}

// A generation that a reset or disposal shut down while the call waited for its lock.
TEST_F(SerialisedAccess, ShutDownMeanwhileAnswersNineteenWithoutCalling) {
    std::string failure;
    auto shutDown = binding::Generation::Load(failure);
    {
        // The generation is shut down while its own lock is held. The inner block ends the hold,
        // so the lock is free again before callAll runs.
        binding::ConcurrencyLock::Hold hold(shutDown->concurencyLock);
        shutDown->ShutDown();
    }
    // Forgets the host calls recorded while the extra generation was loaded and shut down, so the
    // check for no calls below speaks of callAll alone.
    fakehost::reset();
    Access::Published meanwhile(*provider, shutDown);
    const Outcome outcome = callAll();
    EXPECT_EQ(outcome.children, DTL_E_NOT_INITIALIZED);
    EXPECT_EQ(outcome.message, DTL_E_NOT_INITIALIZED);
    EXPECT_EQ(outcome.dtsa, nullptr);
    // Here the error is written, unlike in the other two refused states, where the 77 stays.
    EXPECT_EQ(outcome.error, 19u);
    EXPECT_TRUE(fakehost::calls().empty());
}

// After disposal nothing is published: as not initialised.
TEST_F(SerialisedAccess, NoGenerationAnswersNineteenWithoutCalling) {
    // With no generation there is also no lock to take, so the provider has to answer before it
    // reaches for one.
    WithoutGeneration none(*provider);
    const Outcome outcome = callAll();
    EXPECT_EQ(outcome.children, DTL_E_NOT_INITIALIZED);
    EXPECT_EQ(outcome.message, DTL_E_NOT_INITIALIZED);
    EXPECT_EQ(outcome.dtsa, nullptr);
    EXPECT_EQ(outcome.error, 77u);
    EXPECT_TRUE(fakehost::calls().empty());
}

}  // namespace
}  // namespace VeskWrapper
