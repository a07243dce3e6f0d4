#include "Progress.h"

#include <unistd.h>

#include <cstdio>

namespace vesk {

Progress::Progress() : enabled(isatty(STDERR_FILENO) == 1) {}

Progress::Progress(Hidden) : enabled(false) {}

Progress::~Progress() {
    clear();
}

void Progress::show(std::string_view line) {
    if (!enabled) {
        return;
    }
    // Rows already written go out first, so that the line never lands among them. Then a
    // carriage return, the text, and erase to the end of the line.
    std::fflush(stdout);
    std::fprintf(stderr, "\r%.*s\033[K", static_cast<int>(line.size()), line.data());
    std::fflush(stderr);
    shown = true;
}

void Progress::clear() {
    if (!shown) {
        return;
    }
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    shown = false;
}

}  // namespace vesk
