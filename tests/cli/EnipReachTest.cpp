// Devices reached by their addresses alone, over the ENIP driver against the device simulator:
// --enip for one run, scan to find what answers, --timeout for silent devices, and the
// configuration file of the run kept private and removed.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "Devsim.h"
#include "ExpectedInventory.h"
#include "RunVesk.h"

namespace cli {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using VeskWrapper::testing::DevsimProcess;

// Well below the 2000 ms the library gives every request: a run that took less did not wait
// for a silent device as long as the library's own time-out.
constexpr milliseconds kBelowLibraryTimeout{1800};

const std::string kSilent = std::string(NETWORKS_DIR) + "/silent.json";

class EnipReach : public ::testing::Test {
protected:
    void serve(std::vector<std::string> args) {
        std::string error;
        ASSERT_TRUE(devsim.start(std::move(args), error)) << error;
    }
    std::string port() const { return std::to_string(devsim.port()); }
    // --enip with `hosts` at devsim's port, then `arguments`.
    std::vector<std::string> enip(const std::string& hosts,
                                  const std::vector<std::string>& arguments) const {
        std::vector<std::string> all{"--enip", hosts, "--enip-port", port()};
        all.insert(all.end(), arguments.begin(), arguments.end());
        return all;
    }

    DevsimProcess devsim;
};

// The devices found by address are the devices of a configuration file that names the same
// hosts, row for row.
TEST_F(EnipReach, InventoryByAddressMatchesTheConfigurationFile) {
    serve({});
    std::string hosts;
    const Json config = Json::parse(devsim.configJson());
    for (const Json& host : config["drivers"][0]["hosts"]) {
        hosts.append(hosts.empty() ? "" : ",");
        hosts.append(host.is_string() ? host.get<std::string>()
                                      : host["address"].get<std::string>());
    }
    const Outcome byFile =
        vesk({"inventory", "--json"}, {"DTL_TORVE_CONFIG=" + devsim.writeConfigFile()});
    const Outcome byAddress = vesk(enip(hosts, {"inventory", "--json"}));
    ASSERT_EQ(byFile.status, 0) << byFile.err;
    ASSERT_EQ(byAddress.status, 0) << byAddress.err;
    Json fileRows = Json::object();
    const Json fileReport = Json::parse(byFile.out);
    for (const Json& row : fileReport["devices"]) {
        fileRows[row["path"].get<std::string>()] = row;
    }
    const Json rows = Json::parse(byAddress.out)["devices"];
    std::size_t topLevel = 0;
    for (const Json& row : rows) {
        const std::string path = row["path"];
        SCOPED_TRACE(path);
        ASSERT_TRUE(fileRows.contains(path));
        EXPECT_EQ(row, fileRows[path]);
        topLevel += path.find('\\', path.find('\\') + 1) == std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(topLevel, 9u);  // every top-level device of the plant
}

// scan prints the hosts that answered (not a single address that did not), in order, as a
// configuration that works as it is; a configuration file named in the environment plays no
// part in it.
TEST_F(EnipReach, ScanPrintsAConfigurationOfTheDevicesThatAnswered) {
    serve({kSilent});
    const Outcome scan = vesk({"--enip-port", port(), "--timeout", "50", "scan", "127.30.0.8/29",
                               "127.30.0.2", "127.30.0.5", "127.30.0.0/30"},
                              network("cli"));
    ASSERT_EQ(scan.status, 0) << scan.err;
    const Json config = Json::parse(scan.out);
    EXPECT_EQ(config, Json::parse(R"({"drivers": [{"name": "ENIP-1", "type": "ENIP", "port": )" +
                                  port() + R"(, "hosts": ["127.30.0.1", "127.30.0.2"]}]})"));
    const fs::path file = fs::path(devsim.directory()) / "scanned.json";
    std::ofstream(file) << scan.out;
    const Outcome inventory =
        vesk({"--json", "identity", "ENIP-1\\127.30.0.2"}, {"DTL_TORVE_CONFIG=" + file.string()});
    ASSERT_EQ(inventory.status, 0) << inventory.err;
    EXPECT_EQ(Json::parse(inventory.out)["properties"]["ProductCode"]["value"], 8);

    const Outcome none = vesk({"--enip-port", port(), "--timeout", "10", "scan", "127.31.0.0/30"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.out, "");
    EXPECT_NE(none.err.find("no device answered"), std::string::npos) << none.err;
}

// A device that never answers its identity costs the --timeout, not the library's 2000 ms,
// and the others are read as before.
TEST_F(EnipReach, TimeoutBoundsTheWaitForASilentDevice) {
    serve({kSilent});
    auto start = Clock::now();
    const Outcome inventory =
        vesk(enip("127.30.0.1,127.30.0.2", {"--timeout", "100", "inventory", "--json"}));
    const auto took = Clock::now() - start;
    ASSERT_EQ(inventory.status, 0) << inventory.err;
    const Json rows = Json::parse(inventory.out)["devices"];
    ASSERT_EQ(rows.size(), 2u) << inventory.out;
    EXPECT_EQ(rows[0]["result"], 35);
    EXPECT_EQ(rows[1]["result"], 0);
    EXPECT_LT(took, kBelowLibraryTimeout);

    start = Clock::now();
    const Outcome identity =
        vesk(enip("127.30.0.1", {"--timeout", "100", "identity", "ENIP-1\\127.30.0.1"}));
    EXPECT_LT(Clock::now() - start, kBelowLibraryTimeout);
    EXPECT_EQ(identity.status, 1);
    EXPECT_NE(identity.err.find("result 35 (time-out"), std::string::npos) << identity.err;
}

// Paths, hints and routes over the ENIP driver as over SIM.
TEST_F(EnipReach, PathsHintsAndRoutesByAddress) {
    serve({});
    const std::string ws = workstation();
    const Outcome unknown =
        vesk(enip("127.10.0.5", {"explore", "ENIP-1\\127.10.0.5\\Backplane\\9"}));
    EXPECT_EQ(unknown.status, 1);
    EXPECT_NE(unknown.err.find("no node \"9\" below \"" + ws +
                               "!ENIP-1\\127.10.0.5\\Backplane\" (it has 0, 2, 3, 4, 6)"),
              std::string::npos)
        << unknown.err;
    const Outcome forward =
        vesk(enip("127.10.0.5", {"cippath", "enip-1\\127.10.0.5\\Backplane\\4"}));
    ASSERT_EQ(forward.status, 0) << forward.err;
    const auto both = lines(forward.out);
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[1], "ENIP-1: port 2 127.10.0.5, port 1 slot 4");
    const Outcome back = vesk(enip("127.10.0.5", {"cippath", both[0]}));
    ASSERT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(lines(back.out).at(0), ws + "!ENIP-1\\127.10.0.5\\Backplane\\4");
}

// Starts vesk with `arguments` in the background, TMPDIR set, output discarded.
pid_t startVesk(const std::vector<std::string>& arguments, const std::string& tmpdir) {
    std::vector<std::string> argv{VESK_BINARY};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<std::string> envp{"PATH=/usr/bin:/bin", "LANG=C.UTF-8", "TMPDIR=" + tmpdir};
#ifdef HOST_LIBRARY_DIR
    envp.push_back("LD_LIBRARY_PATH=" HOST_LIBRARY_DIR);
#endif
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name)) {
            envp.push_back(std::string(name) + "=" + value);
        }
    }
    auto pointers = [](std::vector<std::string>& texts) {
        std::vector<char*> out;
        for (auto& text : texts) {
            out.push_back(text.data());
        }
        out.push_back(nullptr);
        return out;
    };
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    auto argp = pointers(argv);
    auto envpp = pointers(envp);
    if (posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, argp.data(), envpp.data()) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The run's configuration file is made in TMPDIR for its owner alone, holds the hosts, and is
// gone when the run ends, by itself or by a signal.
TEST_F(EnipReach, ConfigurationFileIsPrivateAndRemoved) {
    serve({kSilent});
    const fs::path tmpdir = fs::path(devsim.directory()) / "tmp";
    fs::create_directories(tmpdir);
    const std::vector<std::string> envTmp{"TMPDIR=" + tmpdir.string()};
    const Outcome quick = vesk(enip("127.30.0.2", {"identity", "ENIP-1\\127.30.0.2"}), envTmp);
    EXPECT_EQ(quick.status, 0) << quick.err;
    EXPECT_TRUE(fs::is_empty(tmpdir));

    // Waiting for the silent device's identity: the file is there until SIGTERM ends the run.
    const pid_t pid =
        startVesk(enip("127.30.0.1", {"identity", "ENIP-1\\127.30.0.1"}), tmpdir.string());
    ASSERT_GT(pid, 0);
    fs::path file;
    for (auto deadline = Clock::now() + milliseconds(10000);
         file.empty() && Clock::now() < deadline;) {
        for (const auto& entry : fs::directory_iterator(tmpdir)) {
            file = entry.path();
        }
        std::this_thread::sleep_for(milliseconds(5));
    }
    ASSERT_FALSE(file.empty());
    struct stat status {};
    ASSERT_EQ(stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(status.st_uid, getuid());
    std::ostringstream text;
    text << std::ifstream(file).rdbuf();
    EXPECT_NE(text.str().find("\"127.30.0.1\""), std::string::npos) << text.str();
    kill(pid, SIGTERM);
    int exit = 0;
    ASSERT_EQ(waitpid(pid, &exit, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(exit) && WTERMSIG(exit) == SIGTERM) << exit;
    EXPECT_TRUE(fs::is_empty(tmpdir));
}

}  // namespace
}  // namespace cli
