// How far the scripted behaviours of the networks have got. It outlives every
// initialisation of the library on purpose: a caller recovers from a scripted "not
// initialised" by initialising again, and the script must then go on, not start over.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace dtl::sim {

struct RestartProgress {
    std::atomic<uint32_t> calls{0};
    std::atomic<bool> fired{false};
};

class ScriptProgress {
public:
    // The position in a browse node's children statuses, by a key naming driver and node.
    std::shared_ptr<std::atomic<uint32_t>> statusPosition(const std::string& key);
    std::shared_ptr<RestartProgress> restart(const std::string& key);

private:
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<std::atomic<uint32_t>>> positions_;
    std::map<std::string, std::shared_ptr<RestartProgress>> restarts_;
};

}  // namespace dtl::sim
