// The process exits while other threads dispose, reset, complete requests late or run
// operations: the end-of-life clean-up races them. The program must end without crash or hang,
// with the host library shut down after its last initialisation.
//
//   binding_exit_race_test dispose|reset|completions|operations
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "BrowseProviderTestAccess.h"
#include "FakeHost.h"

namespace {

using VeskWrapper::BrowseProvider;
using Access = VeskWrapper::BrowseProviderTestAccess;

std::atomic<int> inits{0};
std::atomic<int> uninits{0};
dtsa_type handle{};

void scriptHost() {
    auto& h = fakehost::hooks();
    h.init = [](uint32_t, uint32_t, uint32_t) { return ++inits, DTL_SUCCESS; };
    h.uninit = [](uint32_t) {
        ++uninits;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        return DTL_SUCCESS;
    };
    h.createDtsaFromPath = [](const char*, uint32_t*, uint32_t) { return &handle; };
    h.sendMessage = [](dtsa_type*, std::int32_t, const std::uint8_t*, const std::uint8_t*,
                       std::uint32_t, std::uint8_t*, std::uint32_t* replyLength, std::uint8_t*,
                       std::uint32_t* extLength, std::uint32_t, DTL_CIP_COMPLETION completion,
                       std::uint32_t param) {
        *replyLength = 0;
        *extLength = 0;
        fakehost::completeLater(std::chrono::microseconds(param % 7 * 20),
                                [=] { completion(param, 0x408); });
        return DTL_SUCCESS;
    };
}

// Threads that go on until the process ends.
template <typename Work>
void forEver(int threads, Work work) {
    for (int i = 0; i < threads; ++i) {
        std::thread([work] {
            for (;;) {
                work();
            }
        }).detach();
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc == 2 ? argv[1] : "";
    fakehost::count("DTL_UNINIT");  // the host's state made before the check below is registered
    // Registered before the provider exists, so it runs after the provider's clean-up. It ends
    // the process itself: the threads above are still running.
    std::atexit([] {
        std::fflush(stdout);
        if (inits.load() != uninits.load()) {
            std::fprintf(stderr, "the host library was left initialised at exit (%d, %d)\n",
                         inits.load(), uninits.load());
            _exit(3);
        }
        _exit(0);
    });
    scriptHost();
    auto& provider = BrowseProvider::Instance();

    if (mode == "dispose") {
        std::atomic<bool> go{false};
        for (int i = 0; i < 2; ++i) {
            std::thread([&provider, &go] {
                while (!go.load()) {
                    std::this_thread::yield();
                }
                provider.Dispose();
            }).detach();
        }
        go = true;
    } else if (mode == "reset") {
        forEver(2, [&provider] {
            Access::resetNeeded(provider) = true;
            Access::ResetDtl(provider);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } else if (mode == "completions") {
        forEver(3, [&provider] {
            const std::uint8_t ioi[] = {2, 0x20, 0x01, 0x24, 0x01};
            std::uint8_t reply[8];
            std::uint32_t replyLength = sizeof reply;
            std::uint32_t error = 0;
            Access::doCipCall(provider, &handle, 0x0E, ioi, reply, &replyLength, error);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } else if (mode == "operations") {
        forEver(4, [&provider] {
            std::uint32_t result = 0;
            provider.GetAllProperties(u"W!D\\1", 1, result);
            provider.GetChildren(u"W!D", 1000, result);
            provider.GetDriverList();
            Access::resetNeeded(provider) = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } else {
        std::fputs("usage: binding_exit_race_test dispose|reset|completions|operations\n", stderr);
        _exit(2);
    }
    return 0;
}
