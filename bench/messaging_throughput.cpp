// GetAllProperties from 1, 4 and 16 threads against a host library that completes every
// request 1 ms after it was sent. The process-wide lock is held only for each host call, so
// calls on different threads wait for their replies at the same time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>

#include "FakeHost.h"
#include "VeskWrapper/BrowseProvider.h"

namespace {

using namespace VeskWrapper;

const std::uint8_t kIdentityReply[] = {0x01, 0x00, 0x0C, 0x00, 0x36, 0x00, 0x14, 0x0B, 0x00,
                                       0x04, 0x01, 0x02, 0x00, 0x00, 0x03, 0x41, 0x42, 0x43};
dtsa_type handle{};

void installDevice() {
    fakehost::reset();
    fakehost::setRecording(false);
    auto& h = fakehost::hooks();
    h.createDtsaFromPath = [](const char*, std::uint32_t*, std::uint32_t) { return &handle; };
    h.sendMessage = [](dtsa_type*, std::int32_t service, const std::uint8_t*, const std::uint8_t*,
                       std::uint32_t, std::uint8_t* reply, std::uint32_t* replyLength,
                       std::uint8_t*, std::uint32_t* extLength, std::uint32_t,
                       DTL_CIP_COMPLETION completion, std::uint32_t param) {
        const std::uint32_t capacity = *replyLength;
        fakehost::completeLater(std::chrono::milliseconds(1), [=] {
            if (service == 0x01) {
                std::memcpy(reply, kIdentityReply, sizeof(kIdentityReply));
                *replyLength = sizeof(kIdentityReply);
            } else {
                std::memset(reply, 1, capacity);
                *replyLength = capacity;
            }
            *extLength = 0;
            completion(param, 0);
        });
        return DTL_SUCCESS;
    };
}

void getAllProperties(benchmark::State& state) {
    auto& provider = BrowseProvider::Instance();
    if (state.thread_index() == 0) {
        installDevice();  // the threads start their loops together, after this
    }
    for (auto _ : state) {
        std::uint32_t result = 0;
        const PropertyBag bag = provider.GetAllProperties(u"W!D\\dev", 1, result);
        if (result != 0 || bag.size() != 13) {
            state.SkipWithError("the device was not read");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(getAllProperties)->Threads(1)->Threads(4)->Threads(16)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
