/*
 * Hands out one shared progress object per key, created at zero on the first request; later
 * requests for that key get the same object, so its counts carry on.
 */
#include "sim/ScriptProgress.h"

namespace dtl::sim {

std::shared_ptr<std::atomic<uint32_t>> ScriptProgress::statusPosition(const std::string& key) {
    std::lock_guard hold(mutex_);
    auto& slot = positions_[key];
    if (!slot) {
        slot = std::make_shared<std::atomic<uint32_t>>(0);
    }
    return slot;
}

std::shared_ptr<RestartProgress> ScriptProgress::restart(const std::string& key) {
    std::lock_guard hold(mutex_);
    auto& slot = restarts_[key];
    if (!slot) {
        slot = std::make_shared<RestartProgress>();
    }
    return slot;
}

}  // namespace dtl::sim
