// Disposal racing everything else: a second disposal, a reset, late completions and operations
// on other threads. Each round creates the provider's library again, races, and then checks
// that the host library ended shut down (every DTL_INIT_QMX_EX followed by its DTL_UNINIT);
// the sanitizers check that nothing was used after it was freed.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "BrowseProviderTestAccess.h"
#include "FakeClock.h"
#include "FakeHost.h"
#include "HostNodes.h"
#include "messaging/CompletionRecords.h"

namespace VeskWrapper {
namespace {

using Access = BrowseProviderTestAccess;

constexpr int kRounds = 300;

// Threads that start their work at the same moment, to make the races as tight as can be.
class Together {
public:
    template <typename Work>
    void Add(Work work) {
        threads.emplace_back([this, work] {
            ++ready;
            while (!go.load()) {
                std::this_thread::yield();
            }
            work();
        });
    }
    void Run() {
        while (ready.load() != static_cast<int>(threads.size())) {
            std::this_thread::yield();
        }
        go = true;
        for (auto& thread : threads) {
            thread.join();
        }
    }

private:
    std::vector<std::thread> threads;
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
};

bool hostShutDown() {
    return fakehost::count("DTL_INIT_QMX_EX") == fakehost::count("DTL_UNINIT");
}

class DisposeRace : public ::testing::Test {
protected:
    void SetUp() override {
        provider = &BrowseProvider::Instance();
        provider->Dispose();  // each round below creates the library itself
        fakehost::reset();
        // A little time inside the unload, so that the other side of a race meets it there.
        fakehost::hooks().uninit = [](uint32_t) {
            std::this_thread::sleep_for(std::chrono::microseconds(20));
            return DTL_SUCCESS;
        };
    }
    // The library created again, for the tests that run after these in the same process.
    void TearDown() override {
        EXPECT_TRUE(fakehost::drainCompletions());
        fakehost::reset();
        Access::InitDtl(*provider);
    }

    // The library of the disposed provider created again, as a new process would.
    void recreate() {
        Access::InitDtl(*provider);
        ASSERT_TRUE(Access::initialized(*provider));
    }

    BrowseProvider* provider = nullptr;
};

TEST_F(DisposeRace, TwoDisposalsAtOnceShutTheHostDownOnce) {
    for (int round = 0; round < kRounds; ++round) {
        recreate();
        const int uninitsBefore = fakehost::count("DTL_UNINIT");
        Together race;
        race.Add([&] { provider->Dispose(); });
        race.Add([&] { provider->Dispose(); });
        race.Run();
        ASSERT_EQ(fakehost::count("DTL_UNINIT"), uninitsBefore + 1) << "round " << round;
        ASSERT_FALSE(Access::initialized(*provider)) << "round " << round;
    }
}

TEST_F(DisposeRace, DisposalDuringAResetLeavesTheHostShutDown) {
    for (int round = 0; round < kRounds; ++round) {
        recreate();
        Access::resetNeeded(*provider) = true;
        Together race;
        race.Add([&] { Access::ResetDtl(*provider); });
        race.Add([&] { provider->Dispose(); });
        race.Run();
        ASSERT_TRUE(hostShutDown()) << "round " << round << ": loaded again after disposal";
        ASSERT_FALSE(Access::initialized(*provider)) << "round " << round;
        // A reset asked for after disposal does nothing either.
        Access::resetNeeded(*provider) = true;
        Access::ResetDtl(*provider);
        ASSERT_TRUE(hostShutDown()) << "round " << round;
    }
}

TEST_F(DisposeRace, DisposalsWhileLateCompletionsArriveNeitherHangNorTouchFreedLocks) {
    testing::FakeClock clock;  // every wait gives up at once: the completions all come late
    std::atomic<int> sent{0};
    fakehost::hooks().sendMessage =
        [&](dtsa_type*, std::int32_t, const std::uint8_t*, const std::uint8_t*, std::uint32_t,
            std::uint8_t*, std::uint32_t*, std::uint8_t*, std::uint32_t*, std::uint32_t,
            DTL_CIP_COMPLETION completion, std::uint32_t param) {
            const int n = sent++;
            fakehost::completeLater(std::chrono::microseconds(n % 7 * 15),
                                    [=] { completion(param, 0); });
            return DTL_SUCCESS;
        };
    const std::uint8_t ioi[] = {2, 0x20, 0x01, 0x24, 0x01};
    for (int round = 0; round < kRounds; ++round) {
        recreate();
        for (int n = 0; n < 4; ++n) {
            dtsa_type handle{};
            std::uint8_t reply[8];
            std::uint32_t replyLength = sizeof reply;
            std::uint32_t error = 0;
            Access::doCipCall(*provider, &handle, 0x0E, ioi, reply, &replyLength, error);
            ASSERT_TRUE(error == 18u || error == 0u) << error;  // late, or before the first look
        }
        Together race;
        race.Add([&] { provider->Dispose(); });
        race.Add([&] { provider->Dispose(); });
        race.Run();
        ASSERT_TRUE(hostShutDown()) << "round " << round;
    }
    // Every completion returned: none is stuck on a lock.
    ASSERT_TRUE(fakehost::drainCompletions());
    EXPECT_EQ(sent.load(), 4 * kRounds);
}

// Every public operation on four threads while the main thread creates, resets and disposes
// the library again and again.
TEST_F(DisposeRace, OperationsOnEveryThreadMeetOnlyLiveLibrariesAndEndShutDown) {
    static dtsa_type route = testing::routeRecord(DTL_DTSA_KIND_CIP_ROUTE, 2, {1, 4});
    static int token = 0;
    fakehost::setRecording(false);
    auto& h = fakehost::hooks();
    h.getChildren = [](const char*, uint32_t, uint32_t, uint32_t* count, _NodeInfo** nodes) {
        *count = 1;
        *nodes = testing::hostNodes({"W!D\\1"});
        return DTL_SUCCESS;
    };
    h.createTarget = [](const char*, uint32_t*, uint32_t) {
        return reinterpret_cast<target*>(&token);
    };
    h.serverName = [](target*, char* b, uint32_t) { return b[0] = 0, 0; };
    h.driverName = [](target*, char* b, uint32_t n) { return std::snprintf(b, n, "D"), 0; };
    h.createDtsaFromTarget = [](target*, uint32_t*) { return &route; };
    h.createDtsaFromPath = [](const char*, uint32_t*, uint32_t) { return &route; };
    h.sendMessage = [](dtsa_type*, std::int32_t, const std::uint8_t*, const std::uint8_t*,
                       std::uint32_t, std::uint8_t*, std::uint32_t* replyLength, std::uint8_t*,
                       std::uint32_t* extLength, std::uint32_t, DTL_CIP_COMPLETION completion,
                       std::uint32_t param) {
        *replyLength = 0;
        *extLength = 0;
        fakehost::completeLater(std::chrono::microseconds(param % 5 * 10),
                                [=] { completion(param, 0x408); });
        return DTL_SUCCESS;
    };
    // Inits and uninits are counted here, since recording is off.
    static std::atomic<int> inits{0};
    static std::atomic<int> uninits{0};
    h.init = [](uint32_t, uint32_t, uint32_t) { return ++inits, DTL_SUCCESS; };
    h.uninit = [](uint32_t) { return ++uninits, DTL_SUCCESS; };

    std::atomic<bool> stop{false};
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w) {
        workers.emplace_back([&, w] {
            for (int n = 0; !stop.load(); ++n) {
                std::uint32_t result = 77;
                switch ((n + w) % 6) {
                    case 0:
                        provider->GetChildren(u"W!D", 1000, result);
                        break;
                    case 1:
                        provider->GetAllProperties(u"W!D\\1", 1, result);
                        break;
                    case 2:
                        provider->GetDriverList();
                        break;
                    case 3:
                        provider->ConvertOstrelPathToCIPPath(u"W!D\\1");
                        break;
                    case 4:
                        provider->HasAtLeastTwoActiveEthernetPorts(u"W!D\\1", result);
                        break;
                    case 5:
                        // An operation that meets 19 asks for a reset, which the next one
                        // makes: also during and after a disposal.
                        Access::resetNeeded(*provider) = true;
                        provider->ExploreNode(u"W!D");
                        break;
                }
            }
        });
    }
    for (int round = 0; round < kRounds / 3; ++round) {
        recreate();
        Access::resetNeeded(*provider) = true;
        Together race;
        race.Add([&] { Access::ResetDtl(*provider); });
        race.Add([&] { provider->Dispose(); });
        race.Add([&] { provider->Dispose(); });
        race.Run();
    }
    stop = true;
    for (auto& worker : workers) {
        worker.join();
    }
    ASSERT_TRUE(fakehost::drainCompletions());
    fakehost::setRecording(true);
    EXPECT_FALSE(Access::initialized(*provider));
    EXPECT_EQ(inits.load(), uninits.load()) << "the host was left initialised";
}

}  // namespace
}  // namespace VeskWrapper
