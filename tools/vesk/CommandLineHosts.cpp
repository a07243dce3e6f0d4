/*
 * Turns hosts given on the command line into the configuration of a single ENIP driver and
 * installs it for the run. The parser fills a HostOptions, and applyHostOptions then checks it and
 * either installs a configuration or returns the exit status to stop with. A scan and --enip share
 * the driver entry and its wrapping, and differ in the key that carries the time-out. Throughout,
 * a port or time-out of 0 means that the option was not given.
 */
#include "CommandLineHosts.h"

#include <iostream>

#include "Host.h"
#include "HostList.h"

namespace vesk {

// The ENIP driver's shortest discovery window.
constexpr std::uint32_t kMinDiscoveryMs = 10;

int usageError(const std::string& problem) {
    std::cerr << "vesk: " << problem << "\nRun 'vesk --help' for more information.\n";
    return kExitUsage;
}

void addHostOptions(CLI::App& app, HostOptions& options) {
    app.add_option("--enip", options.enip,
                   "reach these hosts through an ENIP driver named ENIP-1 for this run, instead "
                   "of a configuration file: IPv4 addresses and ranges such as 10.0.0.0/24 "
                   "(/16 to /32), separated by commas")
        ->type_name("HOSTS")
        ->delimiter(',');
    // The range starts at 1 so that 0 stays free to mean "not given", which applyHostOptions
    // relies on to notice a port without hosts.
    app.add_option("--enip-port", options.port,
                   "TCP and UDP port of the hosts of --enip and scan (default 44818)")
        ->type_name("PORT")
        ->check(CLI::Range(1, 65535));
    // This range covers both uses of the option. The scan's higher minimum is checked in
    // installScan, once it is known that a scan runs.
    app.add_option("--timeout", options.timeoutMs,
                   "with --enip: give up on a device that does not answer a request within MS "
                   "milliseconds, 1 to 5000 (default: the library's own, 2000 per request); "
                   "with scan: wait that long for answers after the last request, 10 to 5000 "
                   "(default 1000)")
        ->type_name("MS")
        ->check(CLI::Range(std::uint32_t{1}, kMaxTimeoutMs));
}

// The port is written out even when it is the default: a port of 0 gives an entry with 44818.
Json enipDriverEntry(const std::vector<std::string>& hosts, std::uint16_t port) {
    return Json{{"name", kCommandLineDriver},
                {"type", "ENIP"},
                {"port", port != 0 ? port : 44818},
                {"hosts", hosts}};
}

std::string configurationText(Json driver) {
    return jsonText(Json{{"drivers", Json::array({std::move(driver)})}});
}

namespace {

// The scan's own configuration, whatever DTL_TORVE_CONFIG names: it asks only its ranges.
int installScan(const HostOptions& options, const std::vector<std::string>& ranges,
                RunConfiguration& configuration) {
    if (!options.enip.empty()) {
        return usageError(
            "scan takes its hosts as arguments: --enip goes with the other subcommands");
    }
    std::string fault;
    if (!checkHosts(ranges, fault)) {
        return usageError("scan: " + fault);
    }
    // A time-out of 5 passes the parser's range but is refused here, while 0 passes as not given
    // and leaves discoveryMs out of the entry.
    if (options.timeoutMs != 0 && options.timeoutMs < kMinDiscoveryMs) {
        return usageError("scan: --timeout is 10 to 5000 ms for a scan");
    }
    Json driver = enipDriverEntry(ranges, options.port);
    if (options.timeoutMs != 0) {
        driver["discoveryMs"] = options.timeoutMs;
    }
    std::string error;
    if (!configuration.install(configurationText(std::move(driver)), error)) {
        return fail("cannot make the configuration for the scan: " + error);
    }
    return kExitOk;
}

}  // namespace

int applyHostOptions(const HostOptions& options, bool scanning,
                     const std::vector<std::string>& ranges, RunConfiguration& configuration) {
    if (scanning) {
        return installScan(options, ranges, configuration);
    }
    // Without --enip there is no driver entry to carry a port or a time-out, so either one is
    // refused rather than silently ignored. With neither, nothing is installed and the run goes
    // on.
    if (options.enip.empty()) {
        if (options.timeoutMs != 0) {
            return usageError(
                "--timeout needs --enip or scan (in a configuration file, give the ENIP driver "
                "\"requestTimeoutMs\")");
        }
        if (options.port != 0) {
            return usageError("--enip-port needs --enip or scan");
        }
        return kExitOk;
    }
    // Two sources of configuration would compete, so the user has to choose one. A variable that
    // reads as empty does not count as a source.
    if (const std::string file = configVariable(); !file.empty()) {
        return usageError("--enip makes the host library's configuration for this run, but " +
                          std::string(kConfigVariable) + " names one already (" + quoted(file) +
                          "): unset it, or name the hosts in that file");
    }
    std::string fault;
    if (!checkHosts(options.enip, fault)) {
        return usageError("--enip: " + fault);
    }
    Json driver = enipDriverEntry(options.enip, options.port);
    if (options.timeoutMs != 0) {
        // A scan puts the same option under discoveryMs. Here it limits each request to a device,
        // and without it the key is left out so that the library's own time-out applies.
        driver["requestTimeoutMs"] = options.timeoutMs;
    }
    std::string error;
    if (!configuration.install(configurationText(std::move(driver)), error)) {
        return fail("cannot make the configuration for --enip: " + error);
    }
    return kExitOk;
}

}  // namespace vesk
