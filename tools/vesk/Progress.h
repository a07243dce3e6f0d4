// One progress line on standard error, shown only when standard error is a terminal.
#pragma once

#include <string_view>

namespace vesk {

class Progress {
public:
    // Shown when standard error is a terminal.
    Progress();
    // Never shown: for walks that report their progress otherwise (vesk serve's).
    struct Hidden {};
    explicit Progress(Hidden);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // Replaces the line.
    void show(std::string_view line);
    // Removes the line, leaving the cursor where it was before the first show.
    void clear();

private:
    bool enabled;
    bool shown = false;
};

}  // namespace vesk
