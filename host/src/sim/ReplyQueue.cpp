/*
 * Runs one thread that sleeps until the earliest queued outcome is due and then completes its
 * request. submit and stop reach that thread through the shared state, under its mutex, and wake
 * it by a condition variable.
 */
#include "sim/ReplyQueue.h"

namespace dtl::sim {

// state_ is declared before thread_, so it exists when the lambda copies it.
ReplyQueue::ReplyQueue() : thread_([state = state_] { run(*state); }) {}

ReplyQueue::~ReplyQueue() {
    stop();
    if (thread_.joinable()) {
        thread_.detach();  // stopped from the thread itself, or it outlived the wait
    }
}

void ReplyQueue::submit(Clock::time_point due, api::PendingRequest request, api::Outcome outcome) {
    std::lock_guard hold(state_->mutex);
    if (state_->stopped) {
        return;
    }
    // An entry due later needs no wake-up, as the thread looks at the queue again by then.
    bool first = state_->queue.empty() || due < state_->queue.begin()->first;
    state_->queue.emplace(due, Item{std::move(request), std::move(outcome)});
    if (first) {
        state_->changed.notify_all();
    }
}

void ReplyQueue::stop() {
    std::unique_lock hold(state_->mutex);
    state_->stopped = true;
    state_->queue.clear();
    state_->changed.notify_all();
    // A thread cannot join itself, and only one caller may join it.
    if (thread_.get_id() == std::this_thread::get_id() || joining_.exchange(true)) {
        return;
    }
    if (state_->endedSignal.wait_for(hold, kStopWait, [&] { return state_->ended; })) {
        hold.unlock();
        thread_.join();
    }
}

void ReplyQueue::run(State& state) {
    std::unique_lock hold(state.mutex);
    while (!state.stopped) {
        if (state.queue.empty()) {
            state.changed.wait(hold);
            continue;
        }
        auto next = state.queue.begin();
        // A copy: the queue may lose this entry (to stop) while the thread waits.
        Clock::time_point due = next->first;
        if (Clock::now() < due) {
            state.changed.wait_until(hold, due);
            continue;
        }
        Item item = std::move(next->second);
        state.queue.erase(next);
        // Unlocked so that a completion can call submit or stop without deadlock.
        hold.unlock();
        item.request.complete(std::move(item.outcome));
        hold.lock();
    }
    state.ended = true;
    state.endedSignal.notify_all();
}

}  // namespace dtl::sim
