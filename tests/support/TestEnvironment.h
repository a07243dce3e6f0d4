// The few operating-system services the tests need, alike on Linux and Windows: environment
// variables of the process and a fresh temporary directory.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

namespace testenv {

inline void setVariable(const char* name, const std::string& value) {
#ifdef _WIN32
    _putenv_s(name, value.c_str());
#else
    setenv(name, value.c_str(), 1);
#endif
}

inline void unsetVariable(const char* name) {
#ifdef _WIN32
    _putenv_s(name, "");  // an empty value removes the variable
#else
    unsetenv(name);
#endif
}

// A directory of its own under the system's temporary directory, named `prefix` and a random
// suffix; empty when none could be made.
inline std::filesystem::path makeTempDirectory(const std::string& prefix) {
    std::random_device seed;
    std::mt19937 random(seed());
    const auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto path = base / (prefix + std::to_string(random()));
        std::error_code error;
        if (std::filesystem::create_directory(path, error)) {
            return path;
        }
    }
    return {};
}

}  // namespace testenv
