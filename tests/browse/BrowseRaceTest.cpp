// Browsing and converting on several threads while another forces resets.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "BrowseProviderTestAccess.h"
#include "FakeHost.h"
#include "HostNodes.h"

namespace VeskWrapper {
namespace {

using Access = BrowseProviderTestAccess;

TEST(BrowseRace, ListingsAndConversionsSurviveConcurrentResets) {
    auto& provider = BrowseProvider::Instance();
    fakehost::reset();
    fakehost::setRecording(false);
    static dtsa_type route = testing::routeRecord(DTL_DTSA_KIND_CIP_ROUTE, 2, {1, 4});
    static int token = 0;
    auto& h = fakehost::hooks();
    h.getChildren = [](const char*, uint32_t, uint32_t, uint32_t* count, _NodeInfo** nodes) {
        *count = 2;
        *nodes = testing::hostNodes({"W!D\\1", "W!D\\2"});
        return DTL_SUCCESS;
    };
    h.createTarget = [](const char*, uint32_t*, uint32_t) {
        return reinterpret_cast<target*>(&token);
    };
    h.serverName = [](target*, char* b, uint32_t) { return b[0] = 0, 0; };
    h.driverName = [](target*, char* b, uint32_t n) { return snprintf(b, n, "D"), 0; };
    h.createDtsaFromTarget = [](target*, uint32_t*) { return &route; };

    // The workers go on until each has listed once after the resets stopped, so every
    // worker's last listing is known to succeed whatever the scheduling.
    std::atomic<bool> resetsDone{false};
    std::vector<std::thread> workers;
    for (int i = 0; i < 4; ++i) {
        workers.emplace_back([&] {
            bool listedAfterResets = false;
            // Bounded in time, not count: on a single core the resetter may need a while.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!listedAfterResets && std::chrono::steady_clock::now() < deadline) {
                const bool resetsWereDone = resetsDone;
                uint32_t result = 77;  // untouched when a reset is under way
                const auto records = provider.GetChildren(u"W!D", 0, result);
                if (result == 0) {
                    ASSERT_EQ(records.size(), 2u);
                    // A reset between the listing and a conversion may leave a CIP path out;
                    // once the resets are over every record has its own.
                    for (const auto& record : records) {
                        if (resetsWereDone) {
                            ASSERT_TRUE(record.CIPPath.has_value()) << "no CIP path after resets";
                        }
                        EXPECT_EQ(record.CIPPath.value_or(u"D! 1 4"), u"D! 1 4");
                    }
                    listedAfterResets = resetsWereDone;
                }
                std::this_thread::yield();  // on a single core the resetter gets its turn
                provider.ConvertOstrelPathToCIPPath(u"W!D\\x");
            }
            EXPECT_TRUE(listedAfterResets);
        });
    }
    for (int i = 0; i < 100; ++i) {
        Access::resetNeeded(provider) = true;
        Access::ResetDtl(provider);
    }
    resetsDone = true;
    for (auto& t : workers) {
        t.join();
    }
    fakehost::setRecording(true);
    EXPECT_TRUE(Access::initialized(provider));
}

}  // namespace
}  // namespace VeskWrapper
