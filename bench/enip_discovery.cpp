// The ENIP driver's discovery of a /16 (65,536 configured addresses, 127.77.0.0/16) with
// 1,000 devsim devices spread over it, against the floor: the same 65,536 ListIdentity
// requests sent alone by a loop of sendto on one socket (and in the discovery's bursts of one
// sendmmsg each). Target: the driver's first browse of
// the driver node (discovery, then the scan of every device found) under 3 s, every device
// found. The discovery round alone is measured too, which is the send time plus the window
// (discoveryMs, 1000 ms here) that follows the last request.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "Devsim.h"
#include "api/Driver.h"
#include "dtl/dtl.h"
#include "enip/DatagramBurst.h"
#include "enip/Discovery.h"
#include "enip/EnipDriver.h"
#include "enip/IoThread.h"
#include "wire/Encapsulation.h"

namespace {

namespace api = dtl::api;
namespace enip = dtl::enip;
using VeskWrapper::testing::DevsimProcess;

constexpr uint32_t kRange = 0x7F4D0000;  // 127.77.0.0
constexpr uint32_t kRangeSize = 65536;
constexpr uint32_t kDevices = 1000;
constexpr uint32_t kSpacing = 65;  // devices at 127.77.0.1, .0.66, .0.131, ...
constexpr uint32_t kWindowMs = 1000;
constexpr uint32_t kTimeoutMs = 30000;

std::string slash16Network() {
    std::string devices;
    for (uint32_t n = 0; n < kDevices; ++n) {
        uint32_t host = 1 + n * kSpacing;
        devices += std::string(n ? ",\n" : "") + R"({"address": "10.77.)" +
                   std::to_string(host >> 8) + "." + std::to_string(host & 0xFF) +
                   R"(", "identity": [{"vendorId": 1207, "deviceType": 12, "productCode": 120,
                     "revision": [3, 1], "serialNumber": )" +
                   std::to_string(n + 1) + R"(, "productName": "Adapter"}]})";
    }
    return R"({"name": "Slash16", "devices": [)" + devices + "]}";
}

// One devsim for the whole run, serving the /16's devices; null when it did not start.
DevsimProcess* simulator() {
    static DevsimProcess* devsim = [] {
        auto* process = new DevsimProcess();
        auto file = std::filesystem::temp_directory_path() /
                    ("enip_discovery_bench_" + std::to_string(::getpid()) + ".json");
        std::ofstream(file) << slash16Network();
        std::string error;
        bool started = process->start({file.string()}, error);
        std::filesystem::remove(file);
        if (!started) {
            std::fprintf(stderr, "devsim: %s\n", error.c_str());
            return static_cast<DevsimProcess*>(nullptr);
        }
        return process;
    }();
    return devsim;
}

enip::EnipDriverConfig slash16Config(uint16_t port) {
    enip::EnipDriverConfig config;
    config.port = port;
    config.discoveryMs = kWindowMs;
    config.hosts.push_back({kRange, kRange + kRangeSize - 1, {}});
    return config;
}

// Every address of the /16, in order.
std::vector<uint32_t> rangeHosts() {
    std::vector<uint32_t> hosts(kRangeSize);
    for (uint32_t n = 0; n < kRangeSize; ++n) {
        hosts[n] = kRange + n;
    }
    return hosts;
}

// The floor: 65,536 ListIdentity requests, one sendto each, nothing received.
void BM_SendOnlyFloor(benchmark::State& state) {
    auto* devsim = simulator();
    if (devsim == nullptr) {
        state.SkipWithError("devsim did not start");
        return;
    }
    enip::Header header;
    header.command = enip::command::kListIdentity;
    auto request = enip::encodeFrame(header, {});
    for (auto _ : state) {
        int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(devsim->port());
        for (uint32_t n = 0; n < kRangeSize; ++n) {
            to.sin_addr.s_addr = htonl(kRange + n);
            ::sendto(fd, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&to),
                     sizeof to);
        }
        ::close(fd);
    }
    state.counters["requests"] = kRangeSize;
}
BENCHMARK(BM_SendOnlyFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same requests in the discovery's bursts, one sendmmsg each, still nothing received.
void BM_SendOnlyInBursts(benchmark::State& state) {
    auto* devsim = simulator();
    if (devsim == nullptr) {
        state.SkipWithError("devsim did not start");
        return;
    }
    enip::Header header;
    header.command = enip::command::kListIdentity;
    auto request = enip::encodeFrame(header, {});
    const std::vector<uint32_t> hosts = rangeHosts();
    for (auto _ : state) {
        asio::io_context io;
        asio::ip::udp::socket socket(io, asio::ip::udp::v4());
        for (size_t next = 0; next < hosts.size();) {
            auto burst =
                enip::sendToEach(socket, request,
                                 std::span(hosts).subspan(
                                     next, std::min(enip::Discovery::kBurst, hosts.size() - next)),
                                 devsim->port());
            next += burst.sent + (burst.error ? 1 : 0);
        }
    }
    state.counters["requests"] = kRangeSize;
}
BENCHMARK(BM_SendOnlyInBursts)->Unit(benchmark::kMillisecond)->UseRealTime();

// One discovery round on an io_context of its own: the requests, then the window.
void BM_DiscoveryRound(benchmark::State& state) {
    auto* devsim = simulator();
    if (devsim == nullptr) {
        state.SkipWithError("devsim did not start");
        return;
    }
    auto targets = std::make_shared<enip::DiscoveryTargets>();
    targets->unicast = rangeHosts();
    targets->port = devsim->port();
    targets->windowMs = kWindowMs;
    size_t found = 0;
    for (auto _ : state) {
        asio::io_context io;
        auto discovery = std::make_shared<enip::Discovery>(io, targets);
        discovery->start([&](enip::DiscoveryResult result) { found = result.found.size(); });
        io.run();
        if (found != kDevices) {
            state.SkipWithError(("found " + std::to_string(found) + " of 1000").c_str());
            return;
        }
    }
    state.counters["found"] = static_cast<double>(found);
}
BENCHMARK(BM_DiscoveryRound)->Unit(benchmark::kMillisecond)->UseRealTime();

// The first browse of the driver node by a new driver: the discovery and the scan of each
// device found, which is what the library's first GetChildren of the driver waits for.
void BM_FirstBrowseOfTheDriver(benchmark::State& state) {
    auto* devsim = simulator();
    if (devsim == nullptr) {
        state.SkipWithError("devsim did not start");
        return;
    }
    size_t devices = 0;
    for (auto _ : state) {
        auto io = enip::startIoThread();
        auto driver = enip::makeEnipDriver({"WS", "ENIP-1", "ENIP-1", DTL_DRIVER_TYPE_ENIP},
                                           slash16Config(devsim->port()), io,
                                           std::make_shared<std::atomic<uint32_t>>(1));
        std::vector<api::NodeRecord> nodes;
        int32_t status = driver->children("ENIP-1", true, kTimeoutMs, nodes);
        driver->cancelAll();
        enip::stopIoThread(*io);
        while (!io->context().stopped()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        driver.reset();
        devices = nodes.size();
        if (status != DTL_SUCCESS || devices != kDevices) {
            state.SkipWithError(("status " + std::to_string(status) + ", " +
                                 std::to_string(devices) + " of 1000 devices")
                                    .c_str());
            return;
        }
    }
    state.counters["devices"] = static_cast<double>(devices);
}
BENCHMARK(BM_FirstBrowseOfTheDriver)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
