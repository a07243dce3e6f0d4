// The library's completion thread: delivers each accepted request's outcome when it is due.
// The thread is detached and owns a share of this object, so stopping never waits for a
// completion that is running (its caller may hold the lock that completion needs).
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "api/Completion.h"

namespace dtl::api {

using Clock = std::chrono::steady_clock;

class Dispatcher : public std::enable_shared_from_this<Dispatcher> {
public:
    // Starts the thread; throws std::system_error when it cannot.
    static std::shared_ptr<Dispatcher> start();

    // Queues a completion; false (nothing queued) once stopped.
    bool submit(Clock::time_point due, const Completion& completion, Outcome outcome);
    // Stops the thread after any completion it is running and hands back those still queued,
    // for the caller to cancel.
    std::vector<Completion> stop();

private:
    Dispatcher() = default;
    void run();

    struct Item {
        Completion completion;
        Outcome outcome;
    };
    std::mutex mutex_;
    std::condition_variable changed_;
    std::multimap<Clock::time_point, Item> queue_;  // equal times keep their order
    bool stopped_ = false;
};

}  // namespace dtl::api
