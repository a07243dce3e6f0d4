// The stress program: many threads mix every public operation of BrowseProvider against the
// real host library, on networks whose devices answer at once, late, never or after the
// wrapper gave up, and whose second driver restarts in every initialisation; two more threads
// force resets, and in the last part of the run another disposes the provider from two threads
// at once and creates its library again. Every wait is bounded and a watchdog ends a run that
// hangs. At the end it checks that no record was lost, no request got another's answer, every call
// returned within its bound and each storm of 19s caused exactly one reload, and prints what was
// exercised.
//
//   stress [--seconds S] [--threads N] [--seed N]
//
// Exit status 0 when every check held, 1 when one failed, 2 on a usage error, 3 on a hang.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "BrowseProviderTestAccess.h"
#include "ReloadLog.h"
#include "ScaledClock.h"
#include "StressNetwork.h"
#include "VeskWrapper/Text.h"
#include "messaging/CompletionRecords.h"

namespace {

using namespace std::chrono;
using VeskWrapper::BrowseProvider;
using Access = VeskWrapper::BrowseProviderTestAccess;
using stress::Answer;
using stress::Device;

// The wrapper's completion waits run at a sixteenth of their length: it gives up after 2.5 s.
constexpr std::uint32_t kClockDivisor = 16;
constexpr std::uint32_t kLateMs = 200;
constexpr int kResetters = 2;
// Each resetter waits a random time in this range between its resets: rare enough that many
// requests live to their time-out and beyond the wrapper's wait.
constexpr milliseconds kShortestResetPause{2000};
constexpr milliseconds kLongestResetPause{10000};
// The result word of a call that the provider left as it was: it was not initialised.
constexpr std::uint32_t kUntouched = 77;
// A call still running this long after its bound has hung: the watchdog ends the run.
constexpr seconds kHangAfterBound{120};

enum Op {
    Browse,
    BrowseDevice,
    Explore,
    Convert,
    FillCipPaths,
    Compose,
    Properties,
    Components,
    Links,
    Drivers,
    Removeabandoned,
    kOps
};
const char* const kOpNames[kOps] = {"GetChildren(driver)",
                                    "GetChildren(device)",
                                    "ExploreNode",
                                    "ConvertOstrelPathToCIPPath",
                                    "FillSNodeInfosWithCipPath",
                                    "ConcatenateRelativeCIPPath",
                                    "GetAllProperties",
                                    "NumberOfSubComponents",
                                    "HasAtLeastTwoActiveEthernetPorts",
                                    "GetDriverList",
                                    "Removeabandoned"};

struct Options {
    double seconds = 10;
    int threads = 64;
    std::uint32_t seed = std::random_device{}();
};

std::optional<Options> parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (value == nullptr) {
            return std::nullopt;
        }
        char* end = nullptr;
        if (arg == "--seconds") {
            o.seconds = std::strtod(value, &end);
        } else if (arg == "--threads") {
            o.threads = static_cast<int>(std::strtol(value, &end, 10));
        } else if (arg == "--seed") {
            o.seed = static_cast<std::uint32_t>(std::strtoul(value, &end, 10));
        } else {
            return std::nullopt;
        }
        if (end == value || *end != '\0' || o.seconds <= 0 || o.threads < 1) {
            return std::nullopt;
        }
        ++i;
    }
    return o;
}

std::u16string u16(const std::string& text) {
    return VeskWrapper::FromUtf8(text);
}

std::string u8(const std::optional<std::u16string>& text) {
    return text ? VeskWrapper::ToUtf8(*text) : "(absent)";
}

// What one worker saw; merged after the workers ended.
struct Tally {
    std::uint64_t calls[kOps] = {};
    std::map<std::uint32_t, std::uint64_t> results[kOps];
    milliseconds longest[kOps] = {};
    std::uint64_t overBound = 0;
    std::uint64_t abandoned = 0;  // GetAllProperties answered 18
    std::uint64_t timedOut = 0;   // GetAllProperties answered 35

    void merge(const Tally& t) {
        for (int op = 0; op < kOps; ++op) {
            calls[op] += t.calls[op];
            for (const auto& [result, n] : t.results[op]) {
                results[op][result] += n;
            }
            longest[op] = std::max(longest[op], t.longest[op]);
        }
        overBound += t.overBound;
        abandoned += t.abandoned;
        timedOut += t.timedOut;
    }
};

// Everything the workers share.
class Run {
public:
    Run(const Options& options, stress::Networks networks, std::uint32_t giveUpMs)
        : options_(options),
          networks_(std::move(networks)),
          giveUpMs_(giveUpMs),
          started_(options.threads) {
        for (const Device& d : networks_.devices) {
            (d.driver == "STR-1" && d.address.find('\\') == std::string::npos ? stressDevices_
                                                                              : others_)
                .push_back(&d);
        }
    }

    BrowseProvider& provider = BrowseProvider::Instance();
    std::u16string workstation;
    std::uint32_t explored = 0;
    std::vector<std::u16string> composed;
    std::atomic<milliseconds::rep> longestReset{0};

    std::u16string path(const Device& d) const {
        return workstation + u"!" + u16(d.driver) + u"\\" + u16(d.address);
    }

    void fail(const std::string& what) {
        std::lock_guard hold(mutex_);
        if (failures_.size() < 20) {
            failures_.push_back(what);
        }
        ++failureCount_;
    }
    std::uint64_t failureCount() const { return failureCount_; }
    std::vector<std::string> failures() {
        std::lock_guard hold(mutex_);
        return failures_;
    }

    // The bound within which an operation must return, from the wrapper's own waits.
    milliseconds bound(Op op) const {
        const milliseconds wait{giveUpMs_};
        const milliseconds slack = seconds(15);  // resets, lock waits, a sanitizer's slowness
        switch (op) {
            case Properties:
                return 8 * wait + slack;
            case Components:
            case Links:
                return 4 * wait + slack;
            case Browse:
            case BrowseDevice:
                return milliseconds(1000 + 5 * 1100) + slack;
            case Explore:
                return milliseconds(5000) + slack;
            default:
                return slack;
        }
    }

    void work(int index, std::atomic<bool>& stop, bool removeAbandoned, Tally& tally) {
        std::mt19937 random(options_.seed + static_cast<std::uint32_t>(index));
        while (!stop.load()) {
            const Op op = pick(random, removeAbandoned);
            const auto begin = steady_clock::now();
            started_[index].store(begin.time_since_epoch().count());
            currentOp_[index].store(op);
            const std::optional<std::uint32_t> result = perform(op, random, tally);
            started_[index].store(0);
            const auto took = duration_cast<milliseconds>(steady_clock::now() - begin);
            ++tally.calls[op];
            if (result) {
                ++tally.results[op][*result];
            }
            if (result == kUntouched) {
                // Not initialised: a reset is under way. Calls return at once then; a pause
                // keeps the mix from spinning on them.
                std::this_thread::sleep_for(milliseconds(1));
            }
            tally.longest[op] = std::max(tally.longest[op], took);
            if (took > bound(op)) {
                ++tally.overBound;
                fail(std::string(kOpNames[op]) + " took " + std::to_string(took.count()) +
                     " ms, beyond its bound of " + std::to_string(bound(op).count()) + " ms");
            }
        }
    }

    // Ends the process when a call has run far beyond its bound.
    void watch(std::atomic<bool>& done, steady_clock::time_point deadline) {
        while (!done.load()) {
            std::this_thread::sleep_for(milliseconds(200));
            const auto now = steady_clock::now();
            for (std::size_t i = 0; i < started_.size(); ++i) {
                const auto since = started_[i].load();
                if (since == 0) {
                    continue;
                }
                const Op op = static_cast<Op>(currentOp_[i].load());
                const auto running = now - steady_clock::time_point(steady_clock::duration(since));
                if (running > bound(op) + kHangAfterBound) {
                    hang("worker " + std::to_string(i) + " in " + kOpNames[op] + " for " +
                         std::to_string(duration_cast<seconds>(running).count()) + " s");
                }
            }
            if (now > deadline) {
                hang("the run did not end by its deadline");
            }
        }
    }

    [[noreturn]] static void hang(const std::string& what) {
        std::fprintf(stderr, "stress: HANG: %s\n", what.c_str());
        std::fflush(stderr);
        _exit(3);
    }

    void forceResets(int index, std::atomic<bool>& stop, const std::string& log,
                     std::uint64_t& forced) {
        std::mt19937 random(options_.seed ^ (0x5EED0000u + static_cast<std::uint32_t>(index)));
        std::uniform_int_distribution<milliseconds::rep> pause(kShortestResetPause.count(),
                                                               kLongestResetPause.count());
        while (!stop.load()) {
            // In short steps, so that the end of the phase is not held up.
            const auto until = steady_clock::now() + milliseconds(pause(random));
            while (!stop.load() && steady_clock::now() < until) {
                std::this_thread::sleep_for(milliseconds(20));
            }
            if (stop.load()) {
                break;
            }
            const auto generation = Access::generation(provider);
            if (generation == nullptr) {
                continue;  // disposed
            }
            // The marker and the reset under the lock that every reload holds, so that the
            // next initialisation in the log is this one. Held, the lock keeps the generation
            // published, unless a disposal came first.
            VeskWrapper::binding::ConcurrencyLock::Hold hold(generation->concurencyLock);
            if (Access::generation(provider) != generation) {
                continue;
            }
            std::ofstream(log, std::ios::app) << stress::kForcedReset << '\n';
            Access::resetNeeded(provider) = true;
            const auto begin = steady_clock::now();
            Access::ResetDtl(provider);
            const auto took = duration_cast<milliseconds>(steady_clock::now() - begin);
            longestReset = std::max(longestReset.load(), took.count());
            ++forced;
        }
    }

    // Disposes the provider from two threads at once, now and then, and creates its library
    // again, as a new process would. Only in the last part of the run: a completion that comes
    // after a disposal released the registry leaves its record alive, which the accounting of
    // records in the first part would count as lost.
    void disposeAndRecreate(std::atomic<bool>& stop, const std::string& log,
                            std::uint64_t& cycles) {
        std::mt19937 random(options_.seed ^ 0xD15905E0u);
        std::uniform_int_distribution<milliseconds::rep> pause(200, 800);
        while (!stop.load()) {
            const auto until = steady_clock::now() + milliseconds(pause(random));
            while (!stop.load() && steady_clock::now() < until) {
                std::this_thread::sleep_for(milliseconds(20));
            }
            if (stop.load()) {
                break;
            }
            std::atomic<bool> go{false};
            std::thread second([&] {
                while (!go.load()) {
                    std::this_thread::yield();
                }
                provider.Dispose();
            });
            go = true;
            provider.Dispose();
            second.join();
            // Nothing is published now, so no reset runs: the next initialisation is this one.
            std::ofstream(log, std::ios::app) << stress::kRecreated << '\n';
            Access::InitDtl(provider);
            ++cycles;
        }
    }

private:
    Op pick(std::mt19937& random, bool removeAbandoned) {
        // Device queries dominate, as in an inventory; Removeabandoned only when asked for.
        static const int weights[kOps] = {8, 8, 3, 8, 5, 4, 20, 8, 8, 4, 1};
        int total = 0;
        for (int op = 0; op < kOps; ++op) {
            total += op == Removeabandoned && !removeAbandoned ? 0 : weights[op];
        }
        int at = std::uniform_int_distribution<int>(0, total - 1)(random);
        for (int op = 0; op < kOps; ++op) {
            const int w = op == Removeabandoned && !removeAbandoned ? 0 : weights[op];
            if (at < w) {
                return static_cast<Op>(op);
            }
            at -= w;
        }
        return Properties;
    }

    const Device& anyDevice(std::mt19937& random) const {
        // One query in ten goes to the restarting driver, where the storms are.
        if (std::uniform_int_distribution<int>(0, 9)(random) == 0) {
            return *others_[std::uniform_int_distribution<std::size_t>(0,
                                                                       others_.size() - 1)(random)];
        }
        const auto& all = networks_.devices;
        return all[std::uniform_int_distribution<std::size_t>(0, all.size() - 1)(random)];
    }

    // A device whose requests complete within the wrapper's wait, so that every request the
    // wrapper abandons is one that GetAllProperties reports.
    const Device& answeringDevice(std::mt19937& random) const {
        while (true) {
            const Device& d = anyDevice(random);
            if (d.answer == Answer::AtOnce || d.answer == Answer::Late) {
                return d;
            }
        }
    }

    std::optional<std::uint32_t> perform(Op op, std::mt19937& random, Tally& tally) {
        const Device& d =
            op == Components || op == Links ? answeringDevice(random) : anyDevice(random);
        const std::u16string devicePath = path(d);
        std::uint32_t result = kUntouched;
        switch (op) {
            case Browse: {
                const auto records = provider.GetChildren(workstation + u"!STR-1", 1000, result);
                if (result == 0) {
                    checkListing(records);
                }
                return result;
            }
            case BrowseDevice: {
                const auto records = provider.GetChildren(devicePath, 1000, result);
                if (result == 0) {
                    std::vector<std::string> labels;
                    for (const auto& r : records) {
                        labels.push_back(u8(r.PortLabel));
                    }
                    if (labels != d.children) {
                        std::string got;
                        for (const auto& l : labels) {
                            got += " " + l;
                        }
                        fail("the ports of " + d.address + " came back as" + got);
                    }
                }
                return result;
            }
            case Explore: {
                const std::uint32_t found = provider.ExploreNode(workstation + u"!STR-1");
                if (found != 0 && found != explored) {
                    fail("ExploreNode found " + std::to_string(found) + " nodes, not " +
                         std::to_string(explored));
                }
                return std::nullopt;
            }
            case Convert: {
                const std::string text = u8(provider.ConvertOstrelPathToCIPPath(devicePath));
                if (!text.empty() && text != d.cipPath) {
                    fail("the CIP path of " + d.address + " came back as \"" + text + "\"");
                }
                return std::nullopt;
            }
            case FillCipPaths: {
                std::vector<VeskWrapper::SNodeInfo> records(3);
                std::vector<const Device*> devices;
                for (auto& r : records) {
                    devices.push_back(&anyDevice(random));
                    r.Path = path(*devices.back());
                }
                provider.FillSNodeInfosWithCipPath(records);
                for (std::size_t i = 0; i < records.size(); ++i) {
                    if (records[i].CIPPath && u8(records[i].CIPPath) != devices[i]->cipPath) {
                        fail("FillSNodeInfosWithCipPath gave " + devices[i]->address + " \"" +
                             u8(records[i].CIPPath) + "\"");
                    }
                }
                return std::nullopt;
            }
            case Compose:
                if (BrowseProvider::ConcatenateRelativeCIPPath(u16(d.cipPath), u"1,3") !=
                    composedFor(d)) {
                    fail("the composition of " + d.cipPath + " changed");
                }
                return std::nullopt;
            case Properties: {
                const auto bag = provider.GetAllProperties(devicePath, 1, result);
                if (result == 0 && bag.size() == 0) {
                    return kUntouched;  // an empty bag with 0: not initialised
                }
                if (result == 18) {
                    ++tally.abandoned;
                } else if (result == 35) {
                    ++tally.timedOut;
                }
                if (result == 0) {
                    checkIdentity(d, bag);
                }
                return result;
            }
            case Components: {
                const std::int32_t n = provider.NumberOfSubComponents(devicePath);
                if (n != 0 && n != d.components) {
                    fail(d.address + " has " + std::to_string(d.components) +
                         " components, answered " + std::to_string(n));
                }
                return std::nullopt;
            }
            case Links:
                // Its result word is written only when the device handle cannot be made.
                provider.HasAtLeastTwoActiveEthernetPorts(devicePath, result);
                return result == kUntouched ? std::nullopt : std::optional(result);
            case Drivers: {
                const auto drivers = provider.GetDriverList();
                if (!drivers.empty() &&
                    (drivers.size() != 2 || u8(drivers[0].DriverName) != "STR-1" ||
                     u8(drivers[1].DriverName) != "STR-R")) {
                    fail("the driver list changed");
                }
                return std::nullopt;
            }
            case Removeabandoned:
                provider.Removeabandoned();
                return std::nullopt;
            case kOps:
                break;
        }
        return std::nullopt;
    }

    void checkListing(const std::vector<VeskWrapper::SNodeInfo>& records) {
        if (records.size() != stressDevices_.size()) {
            fail("the driver listed " + std::to_string(records.size()) + " devices");
            return;
        }
        for (std::size_t i = 0; i < records.size(); ++i) {
            const Device& d = *stressDevices_[i];
            if (records[i].Path != path(d)) {
                fail("listing: " + u8(records[i].Path) + " where " + d.address + " belongs");
            }
            if (records[i].CIPPath && u8(records[i].CIPPath) != d.cipPath) {
                fail("listing: the CIP path of " + d.address + " came back as " +
                     u8(records[i].CIPPath));
            }
        }
    }

    void checkIdentity(const Device& d, const VeskWrapper::PropertyBag& bag) {
        const auto* serial = bag.Find(u"SerialNum");
        const auto* name = bag.Find(u"DisplayName");
        const bool typed = serial && name && std::holds_alternative<std::uint32_t>(*serial) &&
                           std::holds_alternative<std::u16string>(*name);
        if (!typed) {
            fail("GetAllProperties of " + d.address + " answered without serial number or name");
        } else if (std::get<std::uint32_t>(*serial) != d.serial ||
                   std::get<std::u16string>(*name) != u16(d.name)) {
            fail("GetAllProperties of " + d.address + " answered with the identity of " +
                 u8(std::get<std::u16string>(*name)) + ", serial number " +
                 std::to_string(std::get<std::uint32_t>(*serial)));
        }
    }

    const std::vector<std::u16string>& composedFor(const Device& d) {
        std::lock_guard hold(mutex_);
        auto [at, fresh] = composedCache_.try_emplace(d.cipPath);
        if (fresh) {
            at->second = BrowseProvider::ConcatenateRelativeCIPPath(u16(d.cipPath), u"1,3");
        }
        return at->second;
    }

    const Options& options_;
    stress::Networks networks_;
    std::uint32_t giveUpMs_;
    std::vector<const Device*> stressDevices_;  // STR-1's own, in listing order
    std::vector<const Device*> others_;         // modules and the restarting driver's
    std::vector<std::atomic<steady_clock::rep>> started_;
    std::vector<std::atomic<int>> currentOp_ = std::vector<std::atomic<int>>(256);
    std::mutex mutex_;
    std::vector<std::string> failures_;
    std::atomic<std::uint64_t> failureCount_{0};
    std::map<std::string, std::vector<std::u16string>> composedCache_;
};

// Runs the workers and the resetters for `length`; their tallies merged into `tally`.
void runPhase(Run& run, const Options& options, duration<double> length, bool lastPart,
              const std::string& log, Tally& tally, std::uint64_t& forced,
              std::uint64_t& recreated) {
    std::atomic<bool> stop{false};
    std::vector<Tally> tallies(static_cast<std::size_t>(options.threads));
    std::vector<std::uint64_t> forcedBy(kResetters, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < options.threads; ++i) {
        threads.emplace_back(
            [&, i] { run.work(i, stop, lastPart, tallies[static_cast<std::size_t>(i)]); });
    }
    for (int i = 0; i < kResetters; ++i) {
        threads.emplace_back(
            [&, i] { run.forceResets(i, stop, log, forcedBy[static_cast<std::size_t>(i)]); });
    }
    if (lastPart) {
        threads.emplace_back([&] { run.disposeAndRecreate(stop, log, recreated); });
    }
    std::this_thread::sleep_for(length);
    stop = true;
    for (auto& t : threads) {
        t.join();
    }
    for (const auto& t : tallies) {
        tally.merge(t);
    }
    for (auto n : forcedBy) {
        forced += n;
    }
}

std::size_t registrySize(BrowseProvider& provider) {
    const auto generation = Access::generation(provider);
    if (generation == nullptr) {
        return 0;
    }
    VeskWrapper::binding::ConcurrencyLock::Hold hold(generation->concurencyLock);
    return generation->abandonedCalls ? generation->abandonedCalls->size() : 0;
}

}  // namespace

int main(int argc, char** argv) {
    const auto parsed = parse(argc, argv);
    if (!parsed) {
        std::fprintf(stderr, "usage: stress [--seconds S] [--threads N] [--seed N]\n");
        return 2;
    }
    const Options options = *parsed;
    if (options.threads > 256) {
        std::fprintf(stderr, "stress: at most 256 threads\n");
        return 2;
    }

    char pattern[] = "/tmp/vesk-stress-XXXXXX";
    const std::string directory = mkdtemp(pattern) ? pattern : "";
    if (directory.empty()) {
        std::perror("stress: a temporary directory");
        return 1;
    }
    stress::ScaledClock clock(kClockDivisor);
    const stress::Timing timing{kLateMs, clock.giveUpMs() + 500};
    const std::string log = directory + "/dtl.log";
    stress::Networks networks = stress::writeNetworks(directory, timing);
    setenv("DTL_TORVE_CONFIG", networks.configFile.c_str(), 1);
    setenv("DTL_TORVE_LOG", log.c_str(), 1);
    VeskWrapper::platform::SetClock(&clock);

    std::printf("stress: %d threads and %d resetters for %.0f s, seed %" PRIu32
                ", the wrapper gives up after %" PRIu32 " ms\n",
                options.threads, kResetters, options.seconds, options.seed, clock.giveUpMs());
    Run run(options, std::move(networks), clock.giveUpMs());
    const auto deadline = steady_clock::now() +
                          duration_cast<steady_clock::duration>(duration<double>(options.seconds)) +
                          minutes(10);
    std::atomic<bool> done{false};
    std::thread watchdog([&] { run.watch(done, deadline); });

    // A quiet look first: the workstation's name and what the mixed calls must agree with.
    std::uint32_t result = 77;
    const auto top = run.provider.GetChildren(u"", 1000, result);
    if (result != 0 || top.size() != 1 || !top[0].Path) {
        std::fprintf(stderr, "stress: the host library did not answer (result %" PRIu32 "): %s\n",
                     result, run.provider.LastLoadFailure().c_str());
        return 1;
    }
    run.workstation = *top[0].Path;
    run.explored = run.provider.ExploreNode(run.workstation + u"!STR-1");

    Tally tally;
    std::uint64_t forced = 0;
    std::uint64_t recreated = 0;
    // Most of the run without Removeabandoned and disposals, so that the records can be
    // accounted for; then they join the mix.
    runPhase(run, options, duration<double>(options.seconds * 0.75), false, log, tally, forced,
             recreated);
    const std::uint64_t abandoned = tally.abandoned;
    const std::size_t registeredAtStop = registrySize(run.provider);
    auto& records = VeskWrapper::messaging::CompletionRecords::Instance();
    // The late completions still on their way arrive within their delay.
    const auto drainUntil = steady_clock::now() + milliseconds(timing.afterTheWaitMs) + seconds(10);
    while (records.LiveCount() != registrySize(run.provider) && steady_clock::now() < drainUntil) {
        std::this_thread::sleep_for(milliseconds(20));
    }
    const std::size_t live = records.LiveCount();
    const std::size_t registered = registrySize(run.provider);
    if (live != registered) {
        run.fail(std::to_string(live) + " completion records alive, " + std::to_string(registered) +
                 " of them in the registry: the others were lost");
    }
    runPhase(run, options, duration<double>(options.seconds * 0.25), true, log, tally, forced,
             recreated);
    done = true;
    watchdog.join();

    const stress::ReloadCounts reloads = stress::readReloadLog(log);
    const std::uint64_t stormsEnded =
        reloads.stormReloads + reloads.stormsForced + reloads.stormsDisposed;
    if (reloads.unasked > 0) {
        run.fail(std::to_string(reloads.unasked) +
                 " reloads that no storm and no forced reset asked for");
    }
    if (reloads.restarts > stormsEnded + 1) {
        run.fail(std::to_string(reloads.restarts - stormsEnded) + " storms of 19 not reloaded");
    }
    if (reloads.forced != forced) {
        run.fail(std::to_string(forced) + " forced resets, " + std::to_string(reloads.forced) +
                 " reloads after them");
    }
    if (reloads.recreated != recreated) {
        run.fail(std::to_string(recreated) + " disposals and re-creations, " +
                 std::to_string(reloads.recreated) + " initialisations after them");
    }

    std::printf("\n%-34s %9s %10s  %s\n", "operation", "calls", "longest", "results");
    std::uint64_t calls = 0;
    for (int op = 0; op < kOps; ++op) {
        calls += tally.calls[op];
        std::string results;
        for (const auto& [code, n] : tally.results[op]) {
            results += std::to_string(code) + ":" + std::to_string(n) + " ";
        }
        std::printf("%-34s %9" PRIu64 " %8lld ms  %s\n", kOpNames[op], tally.calls[op],
                    static_cast<long long>(tally.longest[op].count()), results.c_str());
    }
    std::printf("\ncalls %" PRIu64 "; beyond their bound %" PRIu64 "\n", calls, tally.overBound);
    std::printf("resets forced %" PRIu64 "; storms of 19 (driver restarts) %" PRIu64
                ", reloaded once each %" PRIu64 ", ended by a forced reset %" PRIu64
                "; reloads nothing asked for %" PRIu64 "; initialisations %" PRIu64 "\n",
                forced, reloads.restarts, reloads.stormReloads, reloads.stormsForced,
                reloads.unasked, reloads.initialisations);
    std::printf("disposals from two threads at once, each followed by a re-creation %" PRIu64
                "; storms they ended %" PRIu64 "\n",
                recreated, reloads.stormsDisposed);
    std::printf("GetAllProperties: time-outs (35) %" PRIu64
                ", abandoned by the wrapper (18) %" PRIu64 "\n",
                tally.timedOut, tally.abandoned);
    std::printf("before Removeabandoned joined: %" PRIu64
                " requests abandoned, %zu of them "
                "still registered when the workers stopped and %zu after the drain: %" PRIu64
                " late completions (answers or cancellations after the wait) released theirs; "
                "%zu records alive\n",
                abandoned, registeredAtStop, registered,
                abandoned - std::min<std::uint64_t>(abandoned, registered), live);
    std::printf("requests cancelled by uninitialisations %" PRIu64
                "; the longest forced reset "
                "took %lld ms\n",
                reloads.cancelled, static_cast<long long>(run.longestReset.load()));

    if (const std::string why = run.provider.LastLoadFailure(); !why.empty()) {
        std::printf("the last load of the host library failed: %s\n", why.c_str());
    }
    const auto failures = run.failures();
    for (const auto& f : failures) {
        std::printf("FAILED: %s\n", f.c_str());
    }
    std::printf("%s\n",
                run.failureCount() == 0 ? "stress: every check held" : "stress: checks failed");
    std::fflush(stdout);
    std::error_code ignored;
    if (std::getenv("STRESS_KEEP") == nullptr) {
        std::filesystem::remove_all(directory, ignored);
    }
    // The provider and the requests still pending stay as they are: the process ends here.
    _exit(run.failureCount() == 0 ? 0 : 1);
}
