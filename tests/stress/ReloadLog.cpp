/*
 * Reads the log once from top to bottom and credits each initialisation after the first to one
 * cause. Marker lines and driver restarts only leave state behind, which a later initialisation
 * uses up, so the order of the lines decides the counts. A file that cannot be opened gives no
 * lines and leaves every count at 0.
 */
#include "ReloadLog.h"

#include <cstdlib>
#include <fstream>

namespace stress {

ReloadCounts readReloadLog(const std::string& file) {
    ReloadCounts counts;
    std::ifstream in(file);
    bool stormRunning = false;
    std::uint64_t forcesPending = 0;
    bool recreationPending = false;
    const std::string cancelledMark = " requests cancelled";
    for (std::string line; std::getline(in, line);) {
        if (line == kForcedReset) {
            ++forcesPending;
        } else if (line == kRecreated) {
            recreationPending = true;
        } else if (line.rfind("dtl_torve: initialised: ", 0) == 0) {
            if (counts.initialisations++ == 0) {
                continue;  // the first load
            }
            // A re-creation goes before a forced reset, and that before a storm. Forced reset,
            // restart, initialised counts as forced and stormsForced, not as stormReloads.
            if (recreationPending) {
                recreationPending = false;
                ++counts.recreated;
                counts.stormsDisposed += stormRunning;
            } else if (forcesPending > 0) {
                --forcesPending;
                ++counts.forced;
                counts.stormsForced += stormRunning;
            } else if (stormRunning) {
                ++counts.stormReloads;
            } else {
                ++counts.unasked;
            }
            stormRunning = false;
        } else if (line.rfind("dtl_torve: driver ", 0) == 0 &&
                   line.find(" restarted") != std::string::npos) {
            ++counts.restarts;
            counts.doubleRestarts += stormRunning;
            stormRunning = true;
        } else if (line.rfind("dtl_torve: uninitialised: ", 0) == 0) {
            const auto end = line.find(cancelledMark);
            // Finds the last ", " before the mark, so that ", 12 requests cancelled" adds 12; the
            // conversion stops at the space.
            const auto start = line.rfind(", ", end);
            if (end != std::string::npos && start != std::string::npos) {
                counts.cancelled += std::strtoull(line.c_str() + start + 2, nullptr, 10);
            }
        }
    }
    return counts;
}

}  // namespace stress
