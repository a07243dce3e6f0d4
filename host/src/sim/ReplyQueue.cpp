#include "sim/ReplyQueue.h"

#include <thread>

namespace dtl::sim {

std::shared_ptr<ReplyQueue> ReplyQueue::start() {
    std::shared_ptr<ReplyQueue> queue(new ReplyQueue());
    std::thread([self = queue] { self->run(); }).detach();
    return queue;
}

void ReplyQueue::submit(Clock::time_point due, api::PendingRequest request, api::Outcome outcome) {
    std::lock_guard hold(mutex_);
    if (stopped_) {
        return;
    }
    bool first = queue_.empty() || due < queue_.begin()->first;
    queue_.emplace(due, Item{std::move(request), std::move(outcome)});
    if (first) {
        changed_.notify_one();
    }
}

void ReplyQueue::stop() {
    {
        std::lock_guard hold(mutex_);
        stopped_ = true;
        queue_.clear();
    }
    changed_.notify_one();
}

void ReplyQueue::run() {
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
        hold.unlock();
        item.request.complete(std::move(item.outcome));
        hold.lock();
    }
}

}  // namespace dtl::sim
