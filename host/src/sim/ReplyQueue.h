// The SIM driver's timing of replies: holds each answered request until its reply (or its
// time-out) is due, then completes it on the queue's own thread.
//
// The thread holds the queue's state (not this object), so the state outlives every
// completion. Stopping drops what is queued and lets the thread end; a caller other than the
// thread gives it a short, bounded time to end and then joins it, so that no thread of the
// library is still ending when the process exits. A thread that is busy past that bound (a
// completion function waiting for a lock the caller holds) is left to end on its own: stopping
// never waits for such a completion.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "api/RequestTable.h"

namespace dtl::sim {

using Clock = std::chrono::steady_clock;

class ReplyQueue {
public:
    // Starts the thread; throws std::system_error when it cannot.
    ReplyQueue();
    ~ReplyQueue();
    ReplyQueue(const ReplyQueue&) = delete;
    ReplyQueue& operator=(const ReplyQueue&) = delete;

    // Queues an outcome; dropped once stopped (the session has cancelled the request then).
    void submit(Clock::time_point due, api::PendingRequest request, api::Outcome outcome);
    // Drops what is queued and ends the thread after any completion it is running, waiting
    // for that at most kStopWait, and not at all on the queue's own thread.
    void stop();

    static constexpr std::chrono::milliseconds kStopWait{200};

private:
    struct Item {
        api::PendingRequest request;
        api::Outcome outcome;
    };
    // What the thread owns. `mutex` guards every member. The thread's end is signalled apart
    // from the queue's changes: a thread that Windows ended at process exit while it waited on
    // `changed` leaves that condition variable unusable for another wait.
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::condition_variable endedSignal;
        std::multimap<Clock::time_point, Item> queue;  // equal times keep their order
        bool stopped = false;
        bool ended = false;
    };
    static void run(State& state);

    std::shared_ptr<State> state_ = std::make_shared<State>();
    std::thread thread_;
    std::atomic<bool> joining_{false};  // the first stop waits for the thread; later ones do not
};

}  // namespace dtl::sim
