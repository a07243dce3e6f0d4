// Loading the generated network description of 10,000 devices (about 2.5 MB, as
// host_generate_network writes it) and letting it go, as one initialisation and shutdown of
// the host library with a SIM driver on it do: the JSON parse alone, the parse with the model
// built from it, and that with the SIM driver's browse tree, each with its teardown. Target: the
// whole well under 100 ms.
#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <string>

#include "api/Driver.h"
#include "host_network.h"
#include "model/Description.h"
#include "model/JsonReader.h"
#include "sim/ScriptProgress.h"
#include "sim/SimDriver.h"

namespace {

constexpr size_t kDevices = 10000;

const std::string& description() {
    static const std::string text = hostbench::generateNetwork(kDevices);
    return text;
}

void reportSize(benchmark::State& state) {
    state.counters["MB"] = static_cast<double>(description().size()) / 1e6;
}

void BM_ParseJson(benchmark::State& state) {
    for (auto _ : state) {
        auto document = dtl::model::parseJson(description());
        benchmark::DoNotOptimize(document);
    }
    reportSize(state);
}
BENCHMARK(BM_ParseJson)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadNetwork(benchmark::State& state) {
    for (auto _ : state) {
        auto loaded = dtl::model::loadNetwork(description(), "generated");
        if (!loaded.network) {
            state.SkipWithError(loaded.error.c_str());
            return;
        }
        benchmark::DoNotOptimize(loaded.network);
    }
    reportSize(state);
}
BENCHMARK(BM_LoadNetwork)->Unit(benchmark::kMillisecond)->UseRealTime();

// What DTL_INIT and DTL_UNINIT spend on the description: the model, the driver with its
// browse tree, and both let go.
void BM_LoadNetworkAndBrowseTree(benchmark::State& state) {
    dtl::sim::ScriptProgress progress;
    std::atomic<uint32_t> nextOid{1};
    const dtl::api::DriverIdentity identity{"BENCH", "SIM-1", "SIM-1", 1};
    size_t nodes = 0;
    for (auto _ : state) {
        auto loaded = dtl::model::loadNetwork(description(), "generated");
        if (!loaded.network) {
            state.SkipWithError(loaded.error.c_str());
            return;
        }
        auto driver = std::make_unique<dtl::sim::SimDriver>(identity, std::move(loaded.network),
                                                            "generated", progress, nextOid);
        nodes = driver->tree().size();
        benchmark::DoNotOptimize(driver);
    }
    reportSize(state);
    state.counters["nodes"] = static_cast<double>(nodes);
}
BENCHMARK(BM_LoadNetworkAndBrowseTree)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
