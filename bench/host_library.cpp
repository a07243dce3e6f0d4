// The host library on a generated network of 10,000 devices, through its entry points as the
// wrapper calls them: a full browse walk with each node's CIP path work (target, names,
// address record), and the identity read of every device (an address record and the four
// requests of a property read of component 1) from 16 threads. Then the same through the
// wrapper: the identity reads as GetAllProperties from the same threads, and the children of
// the driver node as GetChildren against the raw host calls it makes. Reports time per
// request, nodes and devices per second, the time to initialise with the network, and the peak
// resident memory. Targets: 2 us per request from the host alone, the wrapper at most 1.5 times
// that, GetChildren at most 1.5 times its raw calls.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "HostNodes.h"
#include "VeskWrapper/BrowseProvider.h"
#include "VeskWrapper/Text.h"
#include "dtl/dtl.h"
#include "host_network.h"

namespace {

constexpr size_t kDevices = 10000;
constexpr int kThreads = 16;
constexpr int kRequestsPerDevice = 4;

// The entry points, bound by name from the library next to this program's bin directory.
struct Host {
    DTL_INIT_QMX_EX_FN init = nullptr;
    DTL_UNINIT_FN uninit = nullptr;
    DTL_KELPO_GET_CHILDREN_FN children = nullptr;
    DTL_CreateTargetFromPathString_FN createTarget = nullptr;
    DTL_GetTargetName_FN serverName = nullptr;
    DTL_GetTargetName_FN driverName = nullptr;
    DTL_CreateDtsaFromTarget_FN dtsaFromTarget = nullptr;
    DTL_CreateDtsaFromPathString_FN dtsaFromPath = nullptr;
    DTL_DestroyDtsa_FN destroyDtsa = nullptr;
    DTL_DestroyTarget_FN destroyTarget = nullptr;
    DTL_ASA_MSG_CB_FN send = nullptr;
    std::string workstation;
    double initSeconds = 0;
};

template <typename F>
F bind(void* library, const char* name) {
    return reinterpret_cast<F>(dlsym(library, name));
}

// Loads the library with the generated network; null (with a message) when it cannot.
const Host* host() {
    static const Host* loaded = []() -> const Host* {
        auto dir = std::filesystem::temp_directory_path() /
                   std::string("dtl-bench-").append(std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "network.json") << hostbench::generateNetwork(kDevices);
        std::ofstream(dir / "config.json")
            << R"({"drivers": [{"name": "GEN-1", "type": "SIM", "network": "network.json"}]})";
        setenv("DTL_TORVE_CONFIG", (dir / "config.json").c_str(), 1);

        auto exe = std::filesystem::read_symlink("/proc/self/exe");
        auto path = exe.parent_path().parent_path() / "lib" / "libdtl_torve.so";
        void* library = dlopen(path.c_str(), RTLD_NOW);
        if (library == nullptr) {
            std::fprintf(stderr, "cannot load %s: %s\n", path.c_str(), dlerror());
            return nullptr;
        }
        auto* h = new Host();
        h->init = bind<DTL_INIT_QMX_EX_FN>(library, "DTL_INIT_QMX_EX");
        h->uninit = bind<DTL_UNINIT_FN>(library, "DTL_UNINIT");
        h->children = bind<DTL_KELPO_GET_CHILDREN_FN>(library, "DTL_KELPO_GET_CHILDREN");
        h->createTarget =
            bind<DTL_CreateTargetFromPathString_FN>(library, "DTL_CreateTargetFromPathString");
        h->serverName = bind<DTL_GetTargetName_FN>(library, "DTL_GetTargetSrvrName_s");
        h->driverName = bind<DTL_GetTargetName_FN>(library, "DTL_GetTargetDrvrName_s");
        h->dtsaFromTarget = bind<DTL_CreateDtsaFromTarget_FN>(library, "DTL_CreateDtsaFromTarget");
        h->dtsaFromPath =
            bind<DTL_CreateDtsaFromPathString_FN>(library, "DTL_CreateDtsaFromPathString");
        h->destroyDtsa = bind<DTL_DestroyDtsa_FN>(library, "DTL_DestroyDtsa");
        h->destroyTarget = bind<DTL_DestroyTarget_FN>(library, "DTL_DestroyTarget");
        h->send = bind<DTL_ASA_MSG_CB_FN>(library, "DTL_ASA_MSG_CB");

        auto start = std::chrono::steady_clock::now();
        DTL_RETVAL status = h->init(0, DTL_MAX_DRIVERS, 0);
        h->initSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::filesystem::remove_all(dir);
        if (status != DTL_SUCCESS) {
            std::fprintf(stderr, "DTL_INIT_QMX_EX answered %d\n", status);
            return nullptr;
        }
        uint32_t count = 0;
        _NodeInfo* nodes = nullptr;
        if (h->children("", 0, 0, &count, &nodes) == DTL_SUCCESS && count == 1) {
            h->workstation = nodes[0].path;
        }
        VeskWrapper::testing::releaseHostNodes(nodes, count);
        return h;
    }();
    return loaded;
}

void reportMemory(benchmark::State& state) {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The host calls the wrapper makes to give one node its CIP path.
void cipPathOf(const Host& h, const char* path) {
    uint32_t error = 0;
    target* t = h.createTarget(path, &error, 1);
    if (t == nullptr) {
        return;
    }
    char server[64];
    char driver[16];
    if (h.serverName(t, server, sizeof server) == DTL_SUCCESS &&
        h.driverName(t, driver, sizeof driver) == DTL_SUCCESS) {
        dtsa_type* d = h.dtsaFromTarget(t, &error);
        benchmark::DoNotOptimize(d ? d->routeByteCount : 0);
        h.destroyDtsa(d);
    }
    h.destroyTarget(t);
}

// Walks the tree below `path`; returns the number of nodes.
size_t walk(const Host& h, const std::string& path, std::vector<std::string>* devices) {
    uint32_t count = 0;
    _NodeInfo* nodes = nullptr;
    if (h.children(path.c_str(), 0, 0, &count, &nodes) != DTL_SUCCESS) {
        return 0;
    }
    size_t total = count;
    std::vector<std::string> below;
    for (uint32_t i = 0; i < count; ++i) {
        cipPathOf(h, nodes[i].path);
        if (devices != nullptr && nodes[i].type == DTL_NODE_TYPE_DEVICE) {
            devices->push_back(nodes[i].path);
        }
        if (nodes[i].flags & DTL_NODE_HAS_CHILDREN) {
            below.push_back(nodes[i].path);
        }
    }
    VeskWrapper::testing::releaseHostNodes(nodes, count);
    for (const auto& p : below) {
        total += walk(h, p, devices);
    }
    return total;
}

void BM_BrowseWalk(benchmark::State& state) {
    const Host* h = host();
    if (h == nullptr) {
        state.SkipWithError("the host library could not be initialised");
        return;
    }
    size_t nodes = 0;
    for (auto _ : state) {
        nodes = walk(*h, h->workstation + "!GEN-1", nullptr);
    }
    state.counters["nodes"] = static_cast<double>(nodes);
    state.counters["nodes_per_s"] = benchmark::Counter(
        static_cast<double>(nodes), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["init_s"] = h->initSeconds;
    reportMemory(state);
}
BENCHMARK(BM_BrowseWalk)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// One outstanding request per thread; the completion wakes its thread.
struct Slot {
    std::atomic<uint32_t> done{0};
    uint32_t status = 0;
    uint8_t reply[271];
    uint32_t replyLength = 0;
    uint8_t ext[4];
    uint32_t extLength = 0;
};
Slot gSlots[kThreads];

void DTL_CALL completed(uint32_t slot, uint32_t status) {
    gSlots[slot].status = status;
    gSlots[slot].done.store(1, std::memory_order_release);
    gSlots[slot].done.notify_one();
}

bool request(const Host& h, dtsa_type* d, uint32_t slot, int32_t service, const uint8_t* ioi,
             uint32_t capacity) {
    Slot& s = gSlots[slot];
    s.done.store(0);
    s.replyLength = capacity;
    s.extLength = sizeof s.ext;
    uint8_t none = 0;
    if (h.send(d, service, ioi, &none, 0, s.reply, &s.replyLength, s.ext, &s.extLength, 2000,
               completed, slot) != DTL_SUCCESS) {
        return false;
    }
    s.done.wait(0, std::memory_order_acquire);
    return s.status == DTL_SUCCESS;
}

// The requests of one property read of component 1.
bool readIdentity(const Host& h, const std::string& path, uint32_t slot) {
    static const uint8_t identity[] = {0x02, 0x20, 0x01, 0x24, 0x01};
    static const uint8_t subMinor[] = {0x03, 0x20, 0x01, 0x24, 0x01, 0x30, 102};
    static const uint8_t hardware[] = {0x03, 0x20, 0x01, 0x24, 0x01, 0x30, 101};
    static const uint8_t security[] = {0x03, 0x20, 0x5E, 0x24, 0x01, 0x30, 0x01};
    uint32_t error = 0;
    dtsa_type* d = h.dtsaFromPath(path.c_str(), &error, 1);
    if (d == nullptr) {
        return false;
    }
    bool ok = request(h, d, slot, 0x01, identity, 271);
    request(h, d, slot, 0x0E, subMinor, 4);
    request(h, d, slot, 0x0E, hardware, 3);
    request(h, d, slot, 0x0E, security, 1);
    h.destroyDtsa(d);
    return ok;
}

const std::vector<std::string>& devicePaths(const Host& h) {
    static const std::vector<std::string> devices = [&] {
        std::vector<std::string> found;
        walk(h, h.workstation + "!GEN-1", &found);
        return found;
    }();
    return devices;
}

// Runs read(device index, thread index) for every device, shared out among `threadCount`
// threads.
template <typename Read>
size_t readAll(size_t devices, int64_t threadCount, Read read) {
    std::atomic<size_t> failed{0};
    std::atomic<size_t> next{0};
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t] {
            for (size_t i = next++; i < devices; i = next++) {
                failed += read(i, t) ? 0 : 1;
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    return failed.load();
}

void reportReads(benchmark::State& state, size_t devices, size_t failed) {
    state.counters["devices"] = static_cast<double>(devices);
    state.counters["devices_per_s"] = benchmark::Counter(
        static_cast<double>(devices), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["s_per_request"] = benchmark::Counter(
        static_cast<double>(devices * kRequestsPerDevice),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["failed"] = static_cast<double>(failed);
    reportMemory(state);
}

void BM_IdentityReads(benchmark::State& state) {
    const Host* h = host();
    if (h == nullptr) {
        state.SkipWithError("the host library could not be initialised");
        return;
    }
    const auto& devices = devicePaths(*h);
    size_t failed = 0;
    for (auto _ : state) {
        failed += readAll(devices.size(), state.range(0),
                          [&](size_t i, uint32_t t) { return readIdentity(*h, devices[i], t); });
    }
    reportReads(state, devices.size(), failed);
}
// From 16 threads (the targets), and from one: the cost of a request where nothing runs at once.
BENCHMARK(BM_IdentityReads)
    ->ArgName("threads")
    ->Arg(kThreads)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);

// The wrapper over the same library (loaded once: the same file), after the host benchmarks.
VeskWrapper::BrowseProvider* provider() {
    static VeskWrapper::BrowseProvider* single = [] {
        auto* p = &VeskWrapper::BrowseProvider::Instance();
        std::uint32_t result = 0;
        return p->GetChildren(std::u16string(), 0, result).empty() ? nullptr : p;
    }();
    return single;
}

void BM_WrapperIdentityReads(benchmark::State& state) {
    const Host* h = host();
    if (h == nullptr || provider() == nullptr) {
        state.SkipWithError("the host library could not be initialised");
        return;
    }
    static const std::vector<std::u16string> devices = [&] {
        std::vector<std::u16string> paths;
        for (const auto& path : devicePaths(*h)) {
            paths.push_back(VeskWrapper::FromUtf8(path));
        }
        return paths;
    }();
    size_t failed = 0;
    for (auto _ : state) {
        failed += readAll(devices.size(), state.range(0), [&](size_t i, uint32_t) {
            std::uint32_t result = 0;
            auto bag = provider()->GetAllProperties(devices[i], 1, result);
            return result == 0 && !bag.empty();
        });
    }
    reportReads(state, devices.size(), failed);
}
BENCHMARK(BM_WrapperIdentityReads)
    ->ArgName("threads")
    ->Arg(kThreads)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);

// The children of the driver node (a third of the devices) with their CIP path work: the raw
// host calls, then GetChildren, which makes the same calls.
void BM_RawHostChildren(benchmark::State& state) {
    const Host* h = host();
    if (h == nullptr) {
        state.SkipWithError("the host library could not be initialised");
        return;
    }
    const std::string driver = h->workstation + "!GEN-1";
    uint32_t listed = 0;
    for (auto _ : state) {
        _NodeInfo* nodes = nullptr;
        if (h->children(driver.c_str(), 1, 500, &listed, &nodes) != DTL_SUCCESS) {
            state.SkipWithError("the listing failed");
            break;
        }
        for (uint32_t i = 0; i < listed; ++i) {
            cipPathOf(*h, nodes[i].path);
        }
        VeskWrapper::testing::releaseHostNodes(nodes, listed);
    }
    state.SetItemsProcessed(state.iterations() * listed);
}
BENCHMARK(BM_RawHostChildren)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WrapperGetChildren(benchmark::State& state) {
    const Host* h = host();
    if (h == nullptr || provider() == nullptr) {
        state.SkipWithError("the host library could not be initialised");
        return;
    }
    const std::u16string driver = VeskWrapper::FromUtf8(h->workstation + "!GEN-1");
    size_t listed = 0;
    for (auto _ : state) {
        std::uint32_t result = 0;
        auto records = provider()->GetChildren(driver, 500, result);
        listed = records.size();
        if (result != 0 || records.empty() || !records.back().CIPPath) {
            state.SkipWithError("the listing failed");
            break;
        }
        benchmark::DoNotOptimize(records);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(listed));
}
BENCHMARK(BM_WrapperGetChildren)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
