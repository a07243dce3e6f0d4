// Browsing and converting on several threads while another forces resets.
#include <gtest/gtest.h>

#include <atomic>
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

    std::atomic<int> listed{0};
    std::atomic<int> running{4};
    std::vector<std::thread> workers;
    for (int i = 0; i < 4; ++i) {
        workers.emplace_back([&] {
            for (int n = 0; n < 200; ++n) {
                uint32_t result = 77;  // untouched when a reset is under way
                const auto records = provider.GetChildren(u"W!D", 0, result);
                if (result == 0) {
                    ASSERT_EQ(records.size(), 2u);
                    EXPECT_EQ(records[0].CIPPath.value_or(u"D! 1 4"), u"D! 1 4");
                    ++listed;
                }
                provider.ConvertOstrelPathToCIPPath(u"W!D\\x");
            }
            --running;
        });
    }
    for (int i = 0; i < 100000 && running > 0; ++i) {
        Access::resetNeeded(provider) = true;
        Access::ResetDtl(provider);
    }
    for (auto& t : workers) {
        t.join();
    }
    fakehost::setRecording(true);
    EXPECT_GT(listed, 0);
    EXPECT_TRUE(Access::initialized(provider));
}

}  // namespace
}  // namespace VeskWrapper
