/*
 * Puts JSON text into a temporary file and names that file in the environment variable
 * kConfigVariable. The destructor removes the file, and so does the signal handler if one of
 * kSignals ends the process first. The handler's copy of the name is one static buffer, so it
 * covers one installed file at a time.
 */
#include "RunConfiguration.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace vesk {
namespace {

// The file's name for the signal handler, which may use nothing that allocates.
char removeOnSignal[4096];

extern "C" void removeAndResignal(int signal) {
    if (removeOnSignal[0] != '\0') {
        ::unlink(removeOnSignal);
    }
    // The default action is restored before raising, so that the process ends by the signal itself
    // and the handler is not entered again.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

constexpr int kSignals[] = {
    SIGINT,
    SIGTERM,
#ifdef SIGHUP
    SIGHUP,
#endif
};

bool setVariable(const std::string& value) {
#ifdef _WIN32
    return _putenv_s(kConfigVariable, value.c_str()) == 0;
#else
    return ::setenv(kConfigVariable, value.c_str(), 1) == 0;
#endif
}

bool writeAll(int fd, const std::string& text) {
    for (std::size_t at = 0; at < text.size();) {
        const auto wrote = ::write(fd, text.data() + at, static_cast<unsigned>(text.size() - at));
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        // write may take only part of the text, hence the loop; a result of zero counts as
        // failure, so the loop cannot spin.
        if (wrote <= 0) {
            return false;
        }
        at += static_cast<std::size_t>(wrote);
    }
    return true;
}

}  // namespace

bool RunConfiguration::install(const std::string& json, std::string& error) {
    std::error_code noTemp;
    const auto directory = std::filesystem::temp_directory_path(noTemp);
    if (noTemp) {
        error = "no directory for temporary files: " + noTemp.message();
        return false;
    }
    std::string name = (directory / "vesk-hosts-XXXXXX").string();
    // Equality is too long as well, since strcpy also needs room for the terminator.
    if (name.size() >= sizeof removeOnSignal) {
        error = "the directory for temporary files has too long a name";
        return false;
    }
    const int fd = ::mkstemp(name.data());  // O_EXCL, and mode 0600 (POSIX.1-2008)
    if (fd < 0) {
        error =
            "cannot create a temporary file in " + directory.string() + ": " + std::strerror(errno);
        return false;
    }
    // Set before anything else can fail, so that the destructor removes the file after a failed
    // write too.
    path = name;
    // The name is in place before the handlers are, so a handler finds it complete.
    std::strcpy(removeOnSignal, path.c_str());
    for (const int signal : kSignals) {
        std::signal(signal, removeAndResignal);
    }
    const bool written = writeAll(fd, json);
    // close stands first in the condition, so the descriptor is closed after a failed write as
    // well.
    if (::close(fd) != 0 || !written) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    if (!setVariable(path)) {
        error = std::string("cannot set ") + kConfigVariable;
        return false;
    }
    return true;
}

RunConfiguration::~RunConfiguration() {
    // No file was created, so the signal handlers were not touched either.
    if (path.empty()) {
        return;
    }
    for (const int signal : kSignals) {
        std::signal(signal, SIG_DFL);
    }
    removeOnSignal[0] = '\0';
    ::unlink(path.c_str());
}

std::string configVariable() {
    // An unset variable and an empty one both give "".
    const char* value = std::getenv(kConfigVariable);
    return value != nullptr ? value : "";
}

}  // namespace vesk
