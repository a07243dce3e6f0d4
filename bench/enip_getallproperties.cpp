// GetAllProperties and NumberOfSubComponents of one simulated device through the wrapper and
// the host library's ENIP driver, against a minimal raw client that sends the same requests
// over one registered session: what the library's layers cost on top of the wire. Target: the
// wrapper at most 1.2 times the raw client, for both calls.
//
// Both run against one devsim process on loopback, in interleaved rounds (raw, wrapper, raw,
// wrapper, ...) after a warm-up round, so that a change of the machine's load during the run
// touches both sides alike. Each round sends 2,000 requests per benchmark; the ratio of each
// round is taken between neighbours, and the median of the rounds is printed at the end.
//   enip_getallproperties [--rounds=N] [google benchmark flags]
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Devsim.h"
#include "VeskWrapper/BrowseProvider.h"
#include "VeskWrapper/Text.h"
#include "WireClient.h"

namespace {

using namespace VeskWrapper;
using devsimtest::TcpClient;

constexpr const char* kDevice = "127.10.0.10";  // a drive of the built-in plant
constexpr int kRequestsPerRound = 2000;

// One simulator for the whole run; the host library is pointed at it before first use.
testing::DevsimProcess* simulator() {
    static testing::DevsimProcess* devsim = [] {
        auto* process = new testing::DevsimProcess();
        std::string error;
        if (!process->start({}, error)) {
            std::fprintf(stderr, "devsim: %s\n", error.c_str());
            return static_cast<testing::DevsimProcess*>(nullptr);
        }
        setenv("DTL_TORVE_CONFIG", process->writeConfigFile().c_str(), 1);
        return process;
    }();
    return devsim;
}

// The requests a property read of component 1 makes of a device without a security object
// of its own: the identity, the sub-minor and hardware revisions, the security state.
std::vector<devsimtest::Bytes> propertyRequests() {
    using dtl::model::classId::kIdentity;
    using dtl::model::service::kGetAttributeSingle;
    return {devsimtest::getAttributesAll(),
            devsimtest::cipRequest(kGetAttributeSingle, kIdentity, 1, 102),
            devsimtest::cipRequest(kGetAttributeSingle, kIdentity, 1, 101),
            devsimtest::cipRequest(kGetAttributeSingle, dtl::model::classId::kSecurity, 1, 1)};
}

// The one request of NumberOfSubComponents: the Identity class's attributes.
std::vector<devsimtest::Bytes> componentCountRequests() {
    return {devsimtest::getAttributesAll(dtl::model::classId::kIdentity, 0)};
}

// The device's browse path through the wrapper, or empty when the tree does not list it.
std::u16string devicePath() {
    auto& provider = BrowseProvider::Instance();
    std::uint32_t result = 0;
    auto top = provider.GetChildren(std::u16string(), 1000, result);
    if (result != 0 || top.empty() || !top[0].Path) {
        return {};
    }
    return *top[0].Path + u"!ENIP-1\\" + FromUtf8(kDevice);
}

void wrapperGetAllProperties(benchmark::State& state) {
    const std::u16string path = simulator() == nullptr ? std::u16string() : devicePath();
    if (path.empty()) {
        state.SkipWithError("no device to read");
        return;
    }
    auto& provider = BrowseProvider::Instance();
    std::uint32_t result = 0;
    for (auto _ : state) {
        const PropertyBag bag = provider.GetAllProperties(path, 1, result);
        if (result != 0 || bag.empty()) {
            state.SkipWithError("the device was not read");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * 4);
}

void wrapperNumberOfSubComponents(benchmark::State& state) {
    const std::u16string path = simulator() == nullptr ? std::u16string() : devicePath();
    if (path.empty()) {
        state.SkipWithError("no device to read");
        return;
    }
    auto& provider = BrowseProvider::Instance();
    std::uint32_t result = 0;
    for (auto _ : state) {
        if (provider.NumberOfSubComponents(path, result) <= 0 || result != 0) {
            state.SkipWithError("the device was not read");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

// One session for the whole run, as the wrapper's driver keeps one.
TcpClient* rawSession(uint32_t& session) {
    static uint32_t registered = 0;
    static TcpClient* client = [] {
        auto* made = new TcpClient();
        if (simulator() == nullptr || !made->connect(kDevice, simulator()->port()) ||
            (registered = made->registerSession()) == 0) {
            delete made;
            return static_cast<TcpClient*>(nullptr);
        }
        return made;
    }();
    session = registered;
    return client;
}

void rawRequests(benchmark::State& state, const std::vector<devsimtest::Bytes>& requests) {
    uint32_t session = 0;
    TcpClient* client = rawSession(session);
    if (client == nullptr) {
        state.SkipWithError("no session with the device");
        return;
    }
    for (auto _ : state) {
        for (const auto& request : requests) {
            auto reply = client->sendRRData(session, request);
            if (!reply || reply->header.status != 0) {
                state.SkipWithError("the device did not answer");
                return;
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(requests.size()));
}

// The pairs compared: a wrapper call and the raw client sending the same requests.
struct Pair {
    const char* call;
    void (*wrapper)(benchmark::State&);
    std::vector<devsimtest::Bytes> (*requests)();
};
const Pair kPairs[] = {
    {"GetAllProperties", wrapperGetAllProperties, propertyRequests},
    {"NumberOfSubComponents", wrapperNumberOfSubComponents, componentCountRequests},
};

// Prints as the console does, and keeps each run's time per iteration by name.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            if (!run.error_occurred && run.run_type == Run::RT_Iteration) {
                times_[run.benchmark_name()] = run.GetAdjustedRealTime();
            }
        }
    }

    double time(const std::string& name) const {
        auto found = times_.find(name);
        return found == times_.end() ? 0 : found->second;
    }

private:
    std::map<std::string, double> times_;
};

int64_t iterationsOf(const Pair& pair) {
    return kRequestsPerRound / static_cast<int64_t>(std::max<size_t>(pair.requests().size(), 1));
}

std::string runName(const char* side, const Pair& pair, int round) {
    return std::string(side) + "/" + pair.call + "/round:" + std::to_string(round) +
           "/iterations:" + std::to_string(iterationsOf(pair)) + "/real_time";
}

// --rounds=N, taken out of the arguments before the benchmark library reads them.
int roundsFrom(int& argc, char** argv) {
    int rounds = 7;
    int kept = 0;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--rounds=", 9) == 0) {
            rounds = std::clamp(std::atoi(argv[i] + 9), 1, 100);
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    return rounds;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = roundsFrom(argc, argv);
    // Round 0 is the warm-up: sessions made, caches and the simulator's paths warm.
    for (int round = 0; round <= rounds; ++round) {
        for (const Pair& pair : kPairs) {
            const int64_t iterations = iterationsOf(pair);
            const std::string suffix = std::string(pair.call) + "/round:" + std::to_string(round);
            benchmark::RegisterBenchmark(("raw/" + suffix).c_str(),
                                         [requests = pair.requests()](benchmark::State& state) {
                                             rawRequests(state, requests);
                                         })
                ->Iterations(iterations)
                ->UseRealTime()
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark(("wrapper/" + suffix).c_str(), pair.wrapper)
                ->Iterations(iterations)
                ->UseRealTime()
                ->Unit(benchmark::kMicrosecond);
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nwrapper / raw client, time per request, median of %d rounds (min-max):\n",
                rounds);
    for (const Pair& pair : kPairs) {
        const auto perCall = static_cast<double>(pair.requests().size());
        std::vector<double> ratios;
        std::vector<double> raw;
        std::vector<double> wrapper;
        for (int round = 1; round <= rounds; ++round) {
            const double r = reporter.time(runName("raw", pair, round)) / perCall;
            const double w = reporter.time(runName("wrapper", pair, round)) / perCall;
            if (r > 0 && w > 0) {
                ratios.push_back(w / r);
                raw.push_back(r);
                wrapper.push_back(w);
            }
        }
        if (ratios.empty()) {
            std::printf("  %-22s no complete round\n", pair.call);
            continue;
        }
        auto median = [](std::vector<double> values) {
            std::sort(values.begin(), values.end());
            return values[values.size() / 2];
        };
        const double ratio = median(ratios);
        std::printf("  %-22s raw %6.1f us, wrapper %6.1f us: %.2fx (%.2f-%.2f), target 1.2x: %s\n",
                    pair.call, median(raw), median(wrapper), ratio,
                    *std::min_element(ratios.begin(), ratios.end()),
                    *std::max_element(ratios.begin(), ratios.end()),
                    ratio <= 1.2 ? "within" : "OVER");
    }
    return 0;
}
