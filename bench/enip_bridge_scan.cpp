// The ENIP driver finding what is behind bridges by itself, against devsim: the discovery of
// the built-in plant configured with its top-level addresses alone (every device behind both
// bridges found through them), and the scan of one /24 behind a bridge, beside the same
// routed Identity requests sent by a raw client over one session, eight in flight: what the
// scan costs on top of its requests.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include <nlohmann/json.hpp>

#include "Devsim.h"
#include "WireClient.h"
#include "api/Driver.h"
#include "dtl/dtl.h"
#include "enip/EnipDriver.h"
#include "enip/IoThread.h"
#include "model/Description.h"
#include "model/Epath.h"

namespace {

namespace api = dtl::api;
namespace enip = dtl::enip;
using VeskWrapper::testing::DevsimProcess;

constexpr uint32_t kTimeoutMs = 30000;

// A bridge at 10.90.0.5 whose port 3 leads to 192.168.90.0/24 with five drives.
std::string slash24Network() {
    std::string devices;
    for (int host : {10, 60, 110, 160, 250}) {
        devices += std::string(devices.empty() ? "" : ", ") + R"({"address": "192.168.90.)" +
                   std::to_string(host) +
                   R"(", "identity": [{"vendorId": 7, "deviceType": 2, "productCode": 1,
                     "revision": [1, 0], "serialNumber": )" +
                   std::to_string(host) + R"(, "productName": "Drive"}]})";
    }
    return R"({"devices": [{"address": "10.90.0.5", "identity": [{"vendorId": 7,
        "deviceType": 12, "productCode": 2, "revision": [1, 0], "serialNumber": 1,
        "productName": "Bridge"}], "ports": [{"number": 3, "label": "B",
        "address": "192.168.90.1", "network": {"devices": [)" +
           devices + "]}}]}]}";
}

// devsim serving `description` (the built-in plant when empty); null when it did not start.
std::unique_ptr<DevsimProcess> serve(const std::string& description) {
    auto devsim = std::make_unique<DevsimProcess>();
    std::vector<std::string> args;
    std::filesystem::path file;
    if (!description.empty()) {
        file = std::filesystem::temp_directory_path() /
               ("enip_bridge_scan_bench_" + std::to_string(::getpid()) + ".json");
        std::ofstream(file) << description;
        args.push_back(file.string());
    }
    std::string error;
    bool started = devsim->start(args, error);
    if (!file.empty()) {
        std::filesystem::remove(file);
    }
    if (!started) {
        std::fprintf(stderr, "devsim: %s\n", error.c_str());
        return nullptr;
    }
    return devsim;
}

// The driver configuration devsim prints, with the top-level addresses alone.
enip::EnipDriverConfig topLevelOnly(const DevsimProcess& devsim, uint32_t discoveryMs) {
    auto config = nlohmann::json::parse(devsim.configJson())["drivers"][0];
    enip::EnipDriverConfig out;
    out.port = config["port"].get<uint16_t>();
    out.discoveryMs = discoveryMs;
    for (const auto& host : config["hosts"]) {
        std::string address = host.is_object() ? host["address"] : host;
        uint32_t value = *dtl::model::parseIpv4(address);
        out.hosts.push_back({value, value, {}});
    }
    return out;
}

struct RunningDriver {
    explicit RunningDriver(enip::EnipDriverConfig config)
        : io(enip::startIoThread()),
          driver(enip::makeEnipDriver({"WS", "ENIP-1", "ENIP-1", DTL_DRIVER_TYPE_ENIP},
                                      std::move(config), io,
                                      std::make_shared<std::atomic<uint32_t>>(1))) {}
    ~RunningDriver() {
        driver->cancelAll();
        enip::stopIoThread(*io);
        while (!io->context().stopped()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        driver.reset();
    }
    std::shared_ptr<enip::IoThread> io;
    std::unique_ptr<api::Driver> driver;
};

void BM_DiscoverThePlantWithoutBehind(benchmark::State& state) {
    auto devsim = serve("");
    if (!devsim) {
        state.SkipWithError("devsim did not start");
        return;
    }
    uint32_t found = 0;
    for (auto _ : state) {
        RunningDriver running(topLevelOnly(*devsim, 1000));
        if (running.driver->explore("ENIP-1", kTimeoutMs, found) != DTL_SUCCESS) {
            state.SkipWithError("the discovery did not finish");
            return;
        }
    }
    state.counters["nodes"] = found;
}
BENCHMARK(BM_DiscoverThePlantWithoutBehind)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ScanOneSlash24BehindABridge(benchmark::State& state) {
    auto devsim = serve(slash24Network());
    if (!devsim) {
        state.SkipWithError("devsim did not start");
        return;
    }
    // A short window, so that each browse of the bridge scans it again.
    RunningDriver running(topLevelOnly(*devsim, 10));
    const std::string bridge = "ENIP-1\\127.90.0.5";
    std::vector<api::NodeRecord> nodes;
    uint32_t found = 0;
    running.driver->explore("ENIP-1", kTimeoutMs, found);
    for (auto _ : state) {
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::milliseconds(11));
        state.ResumeTiming();
        if (running.driver->explore(bridge, kTimeoutMs, found) != DTL_SUCCESS) {
            state.SkipWithError("the scan did not finish");
            return;
        }
    }
    running.driver->children(bridge + "\\B", false, 0, nodes);
    state.counters["devices"] = static_cast<double>(nodes.size());
}
BENCHMARK(BM_ScanOneSlash24BehindABridge)->Unit(benchmark::kMillisecond)->UseRealTime();

// The 253 routed Identity requests of that scan alone, eight in flight over one session.
void BM_TheScansRequestsAlone(benchmark::State& state) {
    auto devsim = serve(slash24Network());
    if (!devsim) {
        state.SkipWithError("devsim did not start");
        return;
    }
    devsimtest::TcpClient client;
    if (!client.connect("127.90.0.5", devsim->port())) {
        state.SkipWithError("no connection");
        return;
    }
    uint32_t session = client.registerSession();
    std::vector<devsimtest::Bytes> frames;
    for (uint32_t host = 2; host < 255; ++host) {
        std::vector<uint8_t> route;
        dtl::model::appendPortSegment(route, 3, "192.168.90." + std::to_string(host));
        frames.push_back(
            devsimtest::frame(devsimtest::header(enip::command::kSendRRData, session),
                              enip::encodeRRData(devsimtest::routedIdentity(route, 187))));
    }
    for (auto _ : state) {
        size_t sent = 0;
        size_t received = 0;
        while (sent < frames.size() && sent < 8) {
            client.send(frames[sent++]);
        }
        while (received < frames.size()) {
            if (!client.receive()) {
                state.SkipWithError("no reply");
                return;
            }
            ++received;
            if (sent < frames.size()) {
                client.send(frames[sent++]);
            }
        }
    }
}
BENCHMARK(BM_TheScansRequestsAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
