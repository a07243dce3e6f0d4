// GetAllProperties of one simulated device through the wrapper and the host library's ENIP
// driver, against a minimal raw client that sends the same requests over one registered
// session: what the library's layers cost on top of the wire. Target: the wrapper at most
// 1.3 times the raw client. Both run against one devsim process on loopback.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <memory>

#include "Devsim.h"
#include "VeskWrapper/BrowseProvider.h"
#include "VeskWrapper/Text.h"
#include "WireClient.h"

namespace {

using namespace VeskWrapper;
using devsimtest::TcpClient;

constexpr const char* kDevice = "127.10.0.10";  // a drive of the built-in plant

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

void BM_WrapperGetAllProperties(benchmark::State& state) {
    if (simulator() == nullptr) {
        state.SkipWithError("devsim did not start");
        return;
    }
    auto& provider = BrowseProvider::Instance();
    std::uint32_t result = 0;
    auto top = provider.GetChildren(std::u16string(), 1000, result);
    if (result != 0 || top.empty() || !top[0].Path) {
        state.SkipWithError("no workstation node");
        return;
    }
    const std::u16string path = *top[0].Path + u"!ENIP-1\\" + FromUtf8(kDevice);
    for (auto _ : state) {
        const PropertyBag bag = provider.GetAllProperties(path, 1, result);
        if (result != 0 || bag.empty()) {
            state.SkipWithError("the device was not read");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WrapperGetAllProperties)->UseRealTime();

void BM_RawClientSameRequests(benchmark::State& state) {
    if (simulator() == nullptr) {
        state.SkipWithError("devsim did not start");
        return;
    }
    TcpClient client;
    uint32_t session = 0;
    if (!client.connect(kDevice, simulator()->port()) ||
        (session = client.registerSession()) == 0) {
        state.SkipWithError("no session with the device");
        return;
    }
    const auto requests = propertyRequests();
    for (auto _ : state) {
        for (const auto& request : requests) {
            auto reply = client.sendRRData(session, request);
            if (!reply || reply->header.status != 0) {
                state.SkipWithError("the device did not answer");
                return;
            }
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawClientSameRequests)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
