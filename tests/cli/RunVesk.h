// Runs the vesk program as a user would: a process of its own with a small environment,
// standard output and standard error captured, within a bounded time.
#pragma once

#include <string>
#include <vector>

namespace cli {

struct Outcome {
    int status = -1;  // exit status; -1 when the process did not exit by itself
    std::string out;
    std::string err;
};

// `environment` entries ("NAME=value") come on top of PATH, LANG=C.UTF-8 and the sanitizer
// options of the test's own environment. Killed after 30 s.
Outcome run(const std::string& program, const std::vector<std::string>& arguments,
            const std::vector<std::string>& environment = {});

// run() of the vesk being tested.
Outcome vesk(const std::vector<std::string>& arguments,
             const std::vector<std::string>& environment = {});

// What a run showed on its standard output while it was still running.
struct Early {
    bool seen = false;          // `text` appeared on standard output
    bool stillRunning = false;  // and the process had not ended then
    std::string out;            // standard output up to then
};

// Starts vesk and reads its standard output until `text` appears in it, it ends, or 30 s pass;
// then kills it.
Early vesk(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
           const std::string& text);

// vesk running on its own until stopped, its standard output read as it comes: a server.
class Background {
public:
    Background() = default;
    ~Background();  // stop()s it
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    // Starts vesk and reads its standard output until `text` appears in it (true), it ends or
    // 30 s pass (false). `out` holds what it wrote up to then.
    bool start(const std::vector<std::string>& arguments,
               const std::vector<std::string>& environment, const std::string& text);
    const std::string& out() const { return outcome.out; }
    // Interrupts it as Ctrl-C does and waits for it to end, at most 30 s (then it is killed):
    // its exit status, -1 when it did not end by itself.
    int stop();
    const std::string& err() const { return outcome.err; }

private:
    int pid = -1;
    int outFd = -1;
    int errFd = -1;
    Outcome outcome;
};

// The environment entry that makes the host library carry one of the test networks
// ("cli", "broken": networks/<name>.config.json), or nothing for the built-in plant ("plant").
std::vector<std::string> network(const std::string& name);

// The workstation's name: the browse tree's root names the machine the test runs on ("?" when
// vesk cannot list it).
const std::string& workstation();

// The lines of a text, without their line ends.
std::vector<std::string> lines(const std::string& text);

}  // namespace cli
