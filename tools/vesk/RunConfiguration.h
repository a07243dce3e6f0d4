// The host library's configuration for one run of vesk: written to a private temporary file
// (created exclusively, readable and writable by its owner only) that DTL_TORVE_CONFIG names
// for the run. The host library reads the file when it starts and again at every reset, so it
// stays until the run ends; it is removed then, and when SIGINT, SIGTERM or SIGHUP ends the
// process. One per process.
#pragma once

#include <string>

namespace vesk {

inline constexpr const char* kConfigVariable = "DTL_TORVE_CONFIG";

class RunConfiguration {
public:
    RunConfiguration() = default;
    ~RunConfiguration();
    RunConfiguration(const RunConfiguration&) = delete;
    RunConfiguration& operator=(const RunConfiguration&) = delete;

    // Writes `json` and points DTL_TORVE_CONFIG at it, before the library loads the host
    // library. False, with the reason, when the file cannot be made or written.
    bool install(const std::string& json, std::string& error);

private:
    std::string path;
};

// DTL_TORVE_CONFIG as the environment gives it; empty when unset.
std::string configVariable();

}  // namespace vesk
