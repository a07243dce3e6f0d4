// Runs the device simulator (tools/devsim) as a child process of a test: on a free port, with a
// ready file that says when every listener is up and holds the host library configuration for
// the devices served. Header-only; a test target that uses it needs the path of the executable:
//
//   target_compile_definitions(my_test PRIVATE DEVSIM_PATH="$<TARGET_FILE:devsim>")
//   add_dependencies(my_test devsim)
//
// The child's standard output and error go to files in a directory of its own (output(),
// errors()). It gets SIGKILL when the thread that started it ends, so a test that crashes does
// not leave it running: start it from the test's own thread, not from a short-lived one.
// One object is used from one thread.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#ifndef DEVSIM_PATH
#error "DEVSIM_PATH must name the devsim executable (see the top of Devsim.h)"
#endif

namespace VeskWrapper::testing {

class DevsimProcess {
public:
    static constexpr std::chrono::milliseconds kReadyWait{10000};
    static constexpr std::chrono::milliseconds kStopWait{5000};
    static constexpr std::chrono::milliseconds kPoll{10};

    DevsimProcess() = default;
    DevsimProcess(const DevsimProcess&) = delete;
    DevsimProcess& operator=(const DevsimProcess&) = delete;
    ~DevsimProcess() {
        stop();
        if (!directory_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(directory_, ignored);
        }
    }

    // Starts `devsim --port 0 --ready-file <tmp> args...` and waits until the ready file is
    // there. False, with the reason (and devsim's standard error) in `error`, when it could not
    // start, exited, or was not ready in time; it is stopped then.
    bool start(std::vector<std::string> args, std::string& error) {
        if (pid_ > 0) {
            error = "devsim is already running";
            return false;
        }
        if (!makeDirectory(error)) {
            return false;
        }
        std::error_code ignored;
        std::filesystem::remove(readyPath(), ignored);
        args.insert(args.begin(), {DEVSIM_PATH, "--port", "0", "--ready-file", readyPath()});
        if (!spawn(args, error)) {
            return false;
        }
        auto deadline = std::chrono::steady_clock::now() + kReadyWait;
        while (!std::filesystem::exists(readyPath())) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                exitStatus_ = decode(status);
                error =
                    "devsim exited with status " + std::to_string(exitStatus_) + ": " + errors();
                return false;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                stop();
                error = "devsim was not ready within 10 s: " + errors();
                return false;
            }
            std::this_thread::sleep_for(kPoll);
        }
        config_ = readFile(readyPath());
        try {
            port_ = nlohmann::json::parse(config_).at("drivers").at(0).at("port").get<uint16_t>();
        } catch (const nlohmann::json::exception& e) {
            stop();
            error = std::string("the ready file does not hold a configuration: ") + e.what();
            return false;
        }
        return true;
    }

    // SIGTERM, a bounded wait, then SIGKILL. The exit status (128 + signal when killed by
    // one), or -1 when it was not running.
    int stop() {
        if (pid_ <= 0) {
            return -1;
        }
        kill(pid_, SIGTERM);
        auto deadline = std::chrono::steady_clock::now() + kStopWait;
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) != pid_) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(kPoll);
        }
        pid_ = -1;
        exitStatus_ = decode(status);
        return exitStatus_;
    }

    bool running() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    uint16_t port() const { return port_; }
    int exitStatus() const { return exitStatus_; }
    // The host library configuration that the ready file holds.
    const std::string& configJson() const { return config_; }
    std::string output() const { return readFile(directory_ + "/stdout"); }
    std::string errors() const { return readFile(directory_ + "/stderr"); }
    // A private scratch directory, removed with this object.
    const std::string& directory() const { return directory_; }

    // configJson() in a file of the scratch directory, for DTL_TORVE_CONFIG.
    std::string writeConfigFile() const {
        std::string path = directory_ + "/config.json";
        std::ofstream(path) << config_;
        return path;
    }

private:
    static int decode(int status) {
        if (WIFEXITED(status)) {
            return WEXITSTATUS(status);
        }
        return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
    }

    static std::string readFile(const std::string& path) {
        std::ifstream in(path);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string readyPath() const { return directory_ + "/ready.json"; }

    bool makeDirectory(std::string& error) {
        if (!directory_.empty()) {
            return true;
        }
        std::string pattern = (std::filesystem::temp_directory_path() / "devsim-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            error = "cannot make a scratch directory";
            return false;
        }
        directory_ = pattern;
        return true;
    }

    bool spawn(const std::vector<std::string>& args, std::string& error) {
        std::vector<char*> argv;
        for (const auto& arg : args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        std::string out = directory_ + "/stdout";
        std::string err = directory_ + "/stderr";
        pid_t parent = getpid();
        pid_t child = fork();
        if (child < 0) {
            error = "fork failed";
            return false;
        }
        if (child == 0) {
            // Only async-signal-safe calls between fork and exec.
            int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (outFd < 0 || errFd < 0 || dup2(outFd, 1) < 0 || dup2(errFd, 2) < 0 ||
                prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) {
                _exit(127);
            }
            execv(argv[0], argv.data());
            _exit(127);
        }
        pid_ = child;
        return true;
    }

    pid_t pid_ = -1;
    int exitStatus_ = -1;
    uint16_t port_ = 0;
    std::string directory_;
    std::string config_;
};

}  // namespace VeskWrapper::testing
