/*
 * Delivers outcomes in order of due time on one detached thread. Requests enter the queue through
 * submit, run sleeps until the earliest is due, and stop ends the loop and returns the completions
 * not yet taken. One mutex guards the queue and the stop flag.
 */
#include "api/Dispatcher.h"

#include <thread>

namespace dtl::api {

std::shared_ptr<Dispatcher> Dispatcher::start() {
    std::shared_ptr<Dispatcher> dispatcher(new Dispatcher());
    std::thread([self = dispatcher] { self->run(); }).detach();
    return dispatcher;
}

bool Dispatcher::submit(Clock::time_point due, const Completion& completion, Outcome outcome) {
    std::lock_guard hold(mutex_);
    if (stopped_) {
        return false;
    }
    // Only a new earliest entry shortens the thread's wait; for a later one it wakes in time
    // anyway.
    bool first = queue_.empty() || due < queue_.begin()->first;
    queue_.emplace(due, Item{completion, std::move(outcome)});
    if (first) {
        changed_.notify_one();
    }
    return true;
}

std::vector<Completion> Dispatcher::stop() {
    std::vector<Completion> pending;
    {
        std::lock_guard hold(mutex_);
        stopped_ = true;
        for (auto& [due, item] : queue_) {
            pending.push_back(item.completion);
        }
        queue_.clear();
    }
    changed_.notify_one();
    return pending;
}

void Dispatcher::run() {
    std::unique_lock hold(mutex_);
    while (!stopped_) {
        if (queue_.empty()) {
            changed_.wait(hold);
            continue;
        }
        auto next = queue_.begin();
        // A copy: the queue may lose this entry (to stop) while the thread waits.
        Clock::time_point due = next->first;
        if (Clock::now() < due) {
            changed_.wait_until(hold, due);
            continue;
        }
        Item item = std::move(next->second);
        queue_.erase(next);
        // Released during delivery, so that a completion function leading back to submit or stop
        // does not deadlock.
        hold.unlock();
        complete(item.completion, std::move(item.outcome));
        hold.lock();
    }
}

}  // namespace dtl::api
