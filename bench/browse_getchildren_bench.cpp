// GetChildren of a node with 200 children through the scriptable host library, against the
// raw host calls that it makes: the same children call, the same six conversion calls per
// child, the same releases. The ratio of the two is the library's own cost.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "FakeHost.h"
#include "HostNodes.h"
#include "VeskWrapper/BrowseProvider.h"

namespace {

// Two benchmarks list the same scripted node, one with direct host calls and one through the
// provider, and both report children per second. Each first obtains the provider singleton and
// then installs the fake host's hooks, before its timed loop starts, so neither step is measured.
// The hooks answer from static data that stays valid for the whole process.
constexpr int kChildren = 200;
dtsa_type route = VeskWrapper::testing::routeRecord(
    DTL_DTSA_KIND_CIP_ROUTE, 14, {18, 10, 49, 48, 46, 49, 48, 46, 48, 46, 49, 53, 1, 3});
// Only its address matters: every child gets this same non-null handle, and the hooks here ignore
// the target they are passed.
int token = 0;

// Both benchmarks call this, and the flag makes every call after the first return at once.
void scriptHost() {
    static bool done = false;
    if (done) {
        return;
    }
    done = true;
    fakehost::setRecording(false);
    static const std::vector<std::string> paths = [] {
        std::vector<std::string> p;
        for (int i = 0; i < kChildren; ++i) {
            p.push_back("WS!SIM-1\\10.10.0." + std::to_string(i));
        }
        return p;
    }();
    auto& h = fakehost::hooks();
    h.getChildren = [](const char*, uint32_t, uint32_t, uint32_t* count, _NodeInfo** nodes) {
        *count = kChildren;
        *nodes = VeskWrapper::testing::hostNodes(paths);
        return DTL_SUCCESS;
    };
    h.createTarget = [](const char*, uint32_t*, uint32_t) {
        return reinterpret_cast<target*>(&token);
    };
    // The comma operator discards the length from snprintf, so the hook returns 0.
    h.serverName = [](target*, char* b, uint32_t n) { return snprintf(b, n, "WS"), 0; };
    h.driverName = [](target*, char* b, uint32_t n) { return snprintf(b, n, "SIM-1"), 0; };
    h.createDtsaFromTarget = [](target*, uint32_t*) { return &route; };
}

void RawHostCalls(benchmark::State& state) {
    VeskWrapper::BrowseProvider::Instance();  // the same loaded library
    scriptHost();
    for (auto _ : state) {
        uint32_t count = 0;
        _NodeInfo* nodes = nullptr;
        DTL_KELPO_GET_CHILDREN("WS!SIM-1", 1, 500, &count, &nodes);
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t error = 0;
            target* tgt = DTL_CreateTargetFromPathString(nodes[i].path, &error, 1);
            char server[64];
            char driver[16];
            DTL_GetTargetSrvrName_s(tgt, server, sizeof server);
            DTL_GetTargetDrvrName_s(tgt, driver, sizeof driver);
            dtsa_type* dtsa = DTL_CreateDtsaFromTarget(tgt, &error);
            benchmark::DoNotOptimize(dtsa->route[0]);
            DTL_DestroyDtsa(dtsa);
            DTL_DestroyTarget(tgt);
        }
        // The hook builds a new node array on every call, so each iteration has to release its
        // own.
        VeskWrapper::testing::releaseHostNodes(nodes, count);
    }
    state.SetItemsProcessed(state.iterations() * kChildren);
}

void LibraryGetChildren(benchmark::State& state) {
    auto& provider = VeskWrapper::BrowseProvider::Instance();
    scriptHost();
    for (auto _ : state) {
        uint32_t result = 0;
        auto records = provider.GetChildren(u"WS!SIM-1", 500, result);
        // The size check catches a short listing, and the last record's path shows that conversion
        // reached the final child.
        if (records.size() != kChildren || !records.back().CIPPath) {
            state.SkipWithError("the listing failed");
            break;
        }
        benchmark::DoNotOptimize(records);
    }
    state.SetItemsProcessed(state.iterations() * kChildren);
}

BENCHMARK(RawHostCalls);
BENCHMARK(LibraryGetChildren);

}  // namespace

BENCHMARK_MAIN();
