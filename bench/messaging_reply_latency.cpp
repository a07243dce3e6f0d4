// How soon a CIP request returns once the host library has completed it. The scriptable host
// completes each request on its own thread a fixed 200 µs after it was sent; the time measured
// runs from that completion to the return of the request.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <vector>

#include "BrowseProviderTestAccess.h"
#include "FakeHost.h"

namespace {

using namespace VeskWrapper;
using Clock = std::chrono::steady_clock;

// Steady-clock ticks, stored on the completing thread and read by the benchmark thread after its
// request returns. One request is outstanding at a time, so the value belongs to that request.
std::atomic<Clock::rep> completedAt{0};

void replyLatency(benchmark::State& state) {
    auto& provider = BrowseProvider::Instance();
    fakehost::reset();
    fakehost::setRecording(false);
    fakehost::hooks().sendMessage =
        [](dtsa_type*, std::int32_t, const std::uint8_t*, const std::uint8_t*, std::uint32_t,
           std::uint8_t* reply, std::uint32_t* replyLength, std::uint8_t*, std::uint32_t* extLength,
           std::uint32_t, DTL_CIP_COMPLETION completion, std::uint32_t param) {
            // Captures by value because the hook has returned by the time this runs; the buffers
            // behind the copied pointers must live until the completion.
            fakehost::completeLater(std::chrono::microseconds(200), [=] {
                std::memset(reply, 0x5A, 4);
                *replyLength = 4;
                *extLength = 0;
                // Stamped after the reply is filled in and just before the completion, so only the
                // hand-over back to the caller is timed.
                completedAt.store(Clock::now().time_since_epoch().count());
                completion(param, 0);
            });
            return DTL_SUCCESS;
        };

    const std::uint8_t ioi[] = {3, 0x20, 0x01, 0x24, 0x01, 0x30, 0x66};
    dtsa_type handle{};
    std::vector<double> latencies;
    for (auto _ : state) {
        std::uint8_t reply[4];
        // Capacity on entry, overwritten with the reply's length, hence set anew for each request.
        std::uint32_t replyLength = sizeof(reply);
        std::uint32_t error = 0;
        const bool answered = BrowseProviderTestAccess::doCipCall(provider, &handle, 0x0E, ioi,
                                                                  reply, &replyLength, error);
        const auto returned = Clock::now().time_since_epoch().count();
        if (!answered) {
            state.SkipWithError("request failed");
            break;
        }
        const double seconds =
            std::chrono::duration<double>(Clock::duration(returned - completedAt.load())).count();
        // Manual time keeps the 200 µs wait out of the reported figure.
        state.SetIterationTime(seconds);
        latencies.push_back(seconds);
    }
    // With no samples, size() - 1 would wrap around and back() would be undefined.
    if (latencies.empty()) {
        return;
    }
    std::sort(latencies.begin(), latencies.end());
    // Rounds the rank down: of 3000 samples, 0.5 gives index 1499 and 0.9 gives 2699.
    auto at = [&](double share) {
        return latencies[static_cast<std::size_t>(share *
                                                  static_cast<double>(latencies.size() - 1))];
    };
    state.counters["median_us"] = at(0.5) * 1e6;
    state.counters["p90_us"] = at(0.9) * 1e6;
    state.counters["max_us"] = latencies.back() * 1e6;
}

BENCHMARK(replyLatency)->UseManualTime()->Iterations(3000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
