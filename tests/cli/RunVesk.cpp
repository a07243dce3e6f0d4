/*
 * Starts a program in a process of its own, gathers what it writes through two pipes and turns its
 * end into an Outcome. The callers share the same steps: start() spawns the child, collect() reads
 * both pipes, and reap() waits for the child and closes the read ends. A one-off run does this in
 * one call, while Background keeps the process id, the pipes and the text gathered so far between
 * its start() and stop(). A child that outlasts its time is killed before reap(), which waits
 * without a limit of its own.
 */
#include "RunVesk.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string_view>

#include <nlohmann/json.hpp>

namespace cli {
namespace {

// Counts for one collect() call, so a Background gets 30 s to show its text and another 30 s to
// end.
constexpr auto kLimit = std::chrono::seconds(30);

// The result points into `texts`, which must stay alive and unchanged while it is used. The
// closing null pointer is how posix_spawn finds the end of the list.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (auto& text : texts) {
        out.push_back(text.data());
    }
    out.push_back(nullptr);
    return out;
}

// A program started with its standard output and standard error on pipes.
struct Started {
    pid_t pid = -1;
    int out = -1;
    int err = -1;
};

// On any failure the result is a default Started, so callers need only test for pid < 0, and no
// descriptor stays open.
Started start(const std::string& program, const std::vector<std::string>& arguments,
              const std::vector<std::string>& environment) {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<std::string> envp{"PATH=/usr/bin:/bin", "LANG=C.UTF-8"};
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
        std::string value = std::getenv(name) ? std::getenv(name) : "";
#ifdef VESK_TSAN_SUPPRESSIONS
        if (std::string_view(name) == "TSAN_OPTIONS") {
            // Options are separated by a space: "halt_on_error=1" becomes "halt_on_error=1
            // suppressions=...".
            value +=
                (value.empty() ? "" : " ") + std::string("suppressions=" VESK_TSAN_SUPPRESSIONS);
        }
#endif
        if (!value.empty()) {
            envp.push_back(std::string(name) + "=" + value);
        }
    }
    envp.insert(envp.end(), environment.begin(), environment.end());

    int outPipe[2];
    int errPipe[2];
    // Close-on-exec keeps these descriptors out of other children. A write end inherited by one of
    // them would hold the pipe open, and collect() would not see it end.
    if (pipe2(outPipe, O_CLOEXEC) != 0) {
        return {};
    }
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copy made by dup2 does not carry the close-on-exec flag, so the child keeps its standard
    // output and error while the original pipe ends close.
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    Started started;
    auto argp = pointers(argv);
    auto envpp = pointers(envp);
    const int spawned =
        posix_spawn(&started.pid, program.c_str(), &actions, nullptr, argp.data(), envpp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its write ends, or the pipes would not end when the child does.
    close(outPipe[1]);
    close(errPipe[1]);
    if (spawned != 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        return {};
    }
    started.out = outPipe[0];
    started.err = errPipe[0];
    return started;
}

// Reads both pipes into `outcome` until both end, `enough` says so after a read, or the time
// limit passes. True when both ended.
template <typename Enough>
bool collect(const Started& started, Outcome& outcome, Enough&& enough) {
    const auto deadline = std::chrono::steady_clock::now() + kLimit;
    std::array<pollfd, 2> fds{{{started.out, POLLIN, 0}, {started.err, POLLIN, 0}}};
    std::array<std::string*, 2> sinks{&outcome.out, &outcome.err};
    int open = 2;
    while (open > 0 && std::chrono::steady_clock::now() < deadline) {
        // A round without data lasts at most 100 ms, so the time limit is noticed even when the
        // child is silent.
        if (poll(fds.data(), fds.size(), 100) <= 0) {
            continue;
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            // One read per pipe and round: poll has reported the descriptor, so the read does not
            // block, and anything left over is reported again in the next round.
            char buffer[65536];
            const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(got));
            } else {
                // poll skips entries with a negative descriptor, so the ended pipe stops waking
                // the loop. The descriptor itself is closed in reap().
                fds[i].fd = -1;
                --open;
            }
        }
        if (enough()) {
            break;
        }
    }
    // Stopping on `enough` also gives false while a pipe is open, which is why callers that look
    // for a text search the output again.
    return open == 0;
}

// Gives the exit status, or -1 for a child ended by a signal: exit(2) gives 2, SIGKILL gives -1.
int reap(const Started& started) {
    int status = 0;
    waitpid(started.pid, &status, 0);
    close(started.out);
    close(started.err);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> withHostLibrary(const std::vector<std::string>& environment) {
#ifdef HOST_LIBRARY_DIR
    std::vector<std::string> withHost{"LD_LIBRARY_PATH=" HOST_LIBRARY_DIR};
    withHost.insert(withHost.end(), environment.begin(), environment.end());
    return withHost;
#else
    return environment;
#endif
}

}  // namespace

Outcome run(const std::string& program, const std::vector<std::string>& arguments,
            const std::vector<std::string>& environment) {
    Outcome outcome;
    const Started started = start(program, arguments, environment);
    if (started.pid < 0) {
        return outcome;
    }
    if (!collect(started, outcome, [] { return false; })) {
        kill(started.pid, SIGKILL);  // over its time: the test fails on the status
    }
    outcome.status = reap(started);
    return outcome;
}

Early vesk(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
           const std::string& text) {
    Early early;
    const Started started = start(VESK_BINARY, arguments, withHostLibrary(environment));
    if (started.pid < 0) {
        return early;
    }
    Outcome outcome;
    // Searches everything read so far, not just the last piece, so a text split over two reads is
    // found too.
    collect(started, outcome, [&] { return outcome.out.find(text) != std::string::npos; });
    early.seen = outcome.out.find(text) != std::string::npos;
    // With WNOHANG, waitpid gives 0 for a child that has not ended yet.
    early.stillRunning = waitpid(started.pid, nullptr, WNOHANG) == 0;
    early.out = outcome.out;
    kill(started.pid, SIGKILL);  // ours; reaped at once
    reap(started);
    return early;
}

Background::~Background() {
    stop();
}

bool Background::start(const std::vector<std::string>& arguments,
                       const std::vector<std::string>& environment, const std::string& text) {
    const Started started = cli::start(VESK_BINARY, arguments, withHostLibrary(environment));
    if (started.pid < 0) {
        return false;
    }
    // Stored before the wait for `text`, so that stop() or the destructor can still end a process
    // that did not show it in time.
    pid = started.pid;
    outFd = started.out;
    errFd = started.err;
    collect(started, outcome, [&] { return outcome.out.find(text) != std::string::npos; });
    return outcome.out.find(text) != std::string::npos;
}

// May be called again: once the process is reaped, or if none was started, it only returns the
// stored status.
int Background::stop() {
    if (pid < 0) {
        return outcome.status;
    }
    const Started started{pid, outFd, errFd};
    kill(pid, SIGINT);  // ours
    // Keeps reading while the process shuts down, adding to the same outcome, so that its last
    // output is captured and a full pipe cannot block it.
    if (!collect(started, outcome, [] { return false; })) {
        kill(pid, SIGKILL);
    }
    outcome.status = reap(started);
    // Marks the process as gone, so a later stop() does not signal an id the system may have given
    // to another process.
    pid = -1;
    return outcome.status;
}

Outcome vesk(const std::vector<std::string>& arguments,
             const std::vector<std::string>& environment) {
#ifdef HOST_LIBRARY_DIR
    std::vector<std::string> withHost{"LD_LIBRARY_PATH=" HOST_LIBRARY_DIR};
    withHost.insert(withHost.end(), environment.begin(), environment.end());
    return run(VESK_BINARY, arguments, withHost);
#else
    return run(VESK_BINARY, arguments, environment);
#endif
}

// "cli" gives "DTL_TORVE_CONFIG=", the networks directory and "/cli.config.json".
std::vector<std::string> network(const std::string& name) {
    if (name == "plant") {
        return {};
    }
    return {"DTL_TORVE_CONFIG=" + std::string(NETWORKS_DIR) + "/" + name + ".config.json"};
}

// "a\n\nb\n" gives "a", "" and "b": empty lines count, but the final line end does not add one.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        out.push_back(line);
    }
    return out;
}

const std::string& workstation() {
    // Asked once per test process, and the answer is kept, a "?" included.
    static const std::string name = [] {
        const Outcome listed = vesk({"browse", "--json"});
        return listed.status == 0
                   ? nlohmann::json::parse(listed.out)["nodes"][0]["name"].get<std::string>()
                   : std::string("?");
    }();
    return name;
}

}  // namespace cli
