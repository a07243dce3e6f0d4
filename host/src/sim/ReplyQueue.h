// The SIM driver's timing of replies: holds each answered request until its reply (or its
// time-out) is due, then completes it on the queue's own thread. The thread is detached and
// owns a share of this object, so stopping never waits for a completion that is running (its
// caller may hold the lock that completion needs).
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

#include "api/RequestTable.h"

namespace dtl::sim {

using Clock = std::chrono::steady_clock;

class ReplyQueue : public std::enable_shared_from_this<ReplyQueue> {
public:
    // Starts the thread; throws std::system_error when it cannot.
    static std::shared_ptr<ReplyQueue> start();

    // Queues an outcome; dropped once stopped (the session has cancelled the request then).
    void submit(Clock::time_point due, api::PendingRequest request, api::Outcome outcome);
    // Stops the thread after any completion it is running and drops what is queued.
    void stop();

private:
    ReplyQueue() = default;
    void run();

    struct Item {
        api::PendingRequest request;
        api::Outcome outcome;
    };
    std::mutex mutex_;
    std::condition_variable changed_;
    std::multimap<Clock::time_point, Item> queue_;  // equal times keep their order
    bool stopped_ = false;
};

}  // namespace dtl::sim
