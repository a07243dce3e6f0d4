// Hosts named on the command line instead of in a configuration file: `--enip HOSTS` builds
// the configuration of one ENIP driver, "ENIP-1", for the run (`--enip-port`, `--timeout`
// with it), so that a device is reached by its address alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "RunConfiguration.h"
#include "Values.h"

namespace vesk {

inline constexpr const char* kCommandLineDriver = "ENIP-1";
inline constexpr std::uint32_t kMaxTimeoutMs = 5000;

struct HostOptions {
    std::vector<std::string> enip;  // addresses and ranges
    std::uint16_t port = 0;         // 0: the driver's default, 44818
    std::uint32_t timeoutMs = 0;    // 0: the library's own time-outs
};

void addHostOptions(CLI::App& app, HostOptions& options);

// The entry of one ENIP driver, "ENIP-1", over `hosts` (checked) at `port` (0: the default).
Json enipDriverEntry(const std::vector<std::string>& hosts, std::uint16_t port);
// The configuration of that one driver, in the format of networks/README.md.
std::string configurationText(Json driver);

// A usage error: the message and the hint on standard error; returns kExitUsage.
int usageError(const std::string& problem);

// Checks the options against each other and the environment and installs the configuration
// of the run, before anything loads the host library: with --enip, the hosts named; for the
// scan subcommand (`scanning`), its `ranges`, whose discovery waits --timeout for answers.
// kExitOk, else the exit status after a message: a usage error, or a file that could not be
// written.
int applyHostOptions(const HostOptions& options, bool scanning,
                     const std::vector<std::string>& ranges, RunConfiguration& configuration);

}  // namespace vesk
