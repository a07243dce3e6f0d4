// Lets waits inside entry points end early when the library is uninitialised.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace dtl::sim {

using Clock = std::chrono::steady_clock;

class StopSignal {
public:
    // Waits until `deadline`; false when stopped before or meanwhile.
    bool waitUntil(Clock::time_point deadline) {
        std::unique_lock hold(mutex_);
        return !changed_.wait_until(hold, deadline, [&] { return stopped_; });
    }

    void stop() {
        {
            std::lock_guard hold(mutex_);
            stopped_ = true;
        }
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopped_ = false;
};

}  // namespace dtl::sim
