// Whole compositions (every candidate) per second for typical inputs: routes with a dotted
// address and offsets on extended link address items. Aim: well under 2 microseconds a call.
#include <benchmark/benchmark.h>

#include "VeskWrapper/BrowseProvider.h"

namespace {

using VeskWrapper::BrowseProvider;
using VeskWrapper::OptionalText;

void compose(benchmark::State& state, const char16_t* primary, const char16_t* relative) {
    const OptionalText primaryPath(primary);
    const OptionalText relativePath(relative);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            BrowseProvider::ConcatenateRelativeCIPPath(primaryPath, relativePath));
    }
}

constexpr const char16_t* drv1 = u"DRV-1! 1 0 2 3";
constexpr const char16_t* drv1Extended = u"DRV-1! 1 0 18 12 49 57 50 46 49 54 56 46 49 46 49 48";

BENCHMARK_CAPTURE(compose, route_1_5, drv1, u"1,5");
BENCHMARK_CAPTURE(compose, route_2_dotted, drv1, u"2,192.168.1.10");
BENCHMARK_CAPTURE(compose, route_1_0_2_dotted, drv1, u"1,0,2,192.168.1.10");
BENCHMARK_CAPTURE(compose, route_after_extended_item, drv1Extended, u"1,5");
BENCHMARK_CAPTURE(compose, route_rejected_port_3_dotted, drv1, u"3,192.168.1.1");
BENCHMARK_CAPTURE(compose, offset_link, drv1, u"+1");
BENCHMARK_CAPTURE(compose, offset_extended_item, drv1Extended, u"+1");
BENCHMARK_CAPTURE(compose, offset_extended_item_length_change,
                  u"DRV-1! 1 0 18 8 49 46 50 46 51 46 57 57", u"+1");
BENCHMARK_CAPTURE(compose, offset_extended_item_minus_pad, drv1Extended, u"-10");

}  // namespace

BENCHMARK_MAIN();
