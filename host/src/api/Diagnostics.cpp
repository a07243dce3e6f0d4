#include "api/Diagnostics.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace dtl::api {
namespace {

constexpr const char* kLogVariable = "DTL_TORVE_LOG";

std::mutex& channelMutex() {
    static auto* mutex = new std::mutex();  // never destroyed: lines may come while exiting
    return *mutex;
}

// One write per line, so that lines from other processes appending to the same file stay
// whole too.
void writeLine(std::FILE* to, const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), to);
    std::fflush(to);
}

}  // namespace

void diagnose(std::string_view text, Echo echo) noexcept {
    try {
        const char* channel = std::getenv(kLogVariable);
        const bool on = channel != nullptr && *channel != '\0';
        const bool toStderr = on && std::strcmp(channel, "stderr") == 0;
        if (!on && echo == Echo::None) {
            return;
        }
        std::string line;
        line.reserve(text.size() + 12);
        line.append("dtl_torve: ").append(text).append("\n");
        std::lock_guard hold(channelMutex());
        if (echo == Echo::Stderr || toStderr) {
            writeLine(stderr, line);
        }
        if (!on || toStderr) {
            return;
        }
        std::FILE* file = std::fopen(channel, "a");
        if (file == nullptr) {
            std::string failure;
            failure.append("dtl_torve: ").append(kLogVariable).append(": cannot open \"");
            failure.append(channel).append("\": ").append(std::strerror(errno)).append("\n");
            writeLine(stderr, failure);
            if (echo != Echo::Stderr) {
                writeLine(stderr, line);
            }
            return;
        }
        writeLine(file, line);
        std::fclose(file);
    } catch (...) {
        // Out of memory while reporting: the report is what is lost, nothing else.
    }
}

}  // namespace dtl::api
