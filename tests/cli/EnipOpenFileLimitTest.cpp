// vesk inventory over the ENIP driver of a network with more top-level devices than vesk may
// open files (about three per descriptor, as 3,000 devices under the common limit of 1,024):
// every row is read, and the exit status is 0. vesk runs under a hard limit (a shell's
// `ulimit -n`, which it cannot raise); devsim keeps its own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <optional>

#include <nlohmann/json.hpp>

#include "Devsim.h"
#include "RunVesk.h"
#include "host_network.h"

namespace cli {
namespace {

using VeskWrapper::testing::DevsimProcess;
using Json = nlohmann::json;

constexpr int kOpenFileLimit = 64;
constexpr size_t kDevices = 600;  // 204 of them top-level

Outcome veskWithOpenFileLimit(int limit, const std::vector<std::string>& arguments,
                              std::vector<std::string> environment) {
    std::vector<std::string> shell{"-c", "ulimit -n " + std::to_string(limit) + " && exec \"$@\"",
                                   "sh", VESK_BINARY};
    shell.insert(shell.end(), arguments.begin(), arguments.end());
#ifdef HOST_LIBRARY_DIR
    environment.push_back("LD_LIBRARY_PATH=" HOST_LIBRARY_DIR);
#endif
    return run("/bin/sh", shell, environment);
}

struct LimitCase {
    std::string name;
    std::optional<unsigned> maxConnections;  // none: the driver's bound from the limit
    bool usesUpDescriptors = false;
};

void PrintTo(const LimitCase& c, std::ostream* os) {
    *os << c.name;
}

class EnipUnderOpenFileLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(EnipUnderOpenFileLimit, EveryRowIsRead) {
#ifdef UBSAN_NEEDS_DESCRIPTORS
    if (GetParam().usesUpDescriptors) {
        GTEST_SKIP() << "UBSan's vptr check fails falsely without a free descriptor";
    }
#endif
    DevsimProcess devsim;
    std::string error;
    // The scratch directory comes with the first start; the network is written before.
    const std::string network = ::testing::TempDir() + "/open-file-limit-" +
                                std::to_string(getpid()) + "-" + GetParam().name + ".json";
    std::ofstream(network) << hostbench::generateNetwork(kDevices);
    ASSERT_TRUE(devsim.start({network}, error)) << error;
    std::remove(network.c_str());

    Json config = Json::parse(devsim.configJson());
    ASSERT_GE(config.at("drivers").at(0).at("hosts").size(), 3u * kOpenFileLimit);
    if (GetParam().maxConnections) {
        config["drivers"][0]["maxConnections"] = *GetParam().maxConnections;
    }
    const std::string configFile = devsim.directory() + "/limited.json";
    std::ofstream(configFile) << config.dump();

    const Outcome run =
        veskWithOpenFileLimit(kOpenFileLimit, {"inventory", "--json", "--jobs", "16"},
                              {"DTL_TORVE_CONFIG=" + configFile});
    ASSERT_EQ(run.status, 0) << run.err;
    const Json report = Json::parse(run.out);
    const Json& devices = report.at("devices");
    size_t read = 0;
    std::string firstUnread;
    for (const Json& device : devices) {
        if (device.at("result") == 0) {
            ++read;
        } else if (firstUnread.empty()) {
            firstUnread = device.dump();
        }
    }
    EXPECT_EQ(read, kDevices) << firstUnread << '\n' << run.err;
    EXPECT_EQ(report.at("incomplete"), Json::array());
}

INSTANTIATE_TEST_SUITE_P(
    Bounds, EnipUnderOpenFileLimit,
    ::testing::Values(LimitCase{"DefaultBound", std::nullopt},
                      // Connections beyond the descriptors: each new one waits for a free one.
                      LimitCase{"MaxConnectionsBeyondTheLimit", 1000u, true}),
    [](const auto& test) { return test.param.name; });

}  // namespace
}  // namespace cli
