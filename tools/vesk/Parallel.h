// Runs independent tasks on a few threads, reporting progress from the calling thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vesk {

// Calls task(i) for every i below count on up to `jobs` threads. While waiting, the calling
// thread calls onTick(tasks done) about every 100 ms, if given. The first exception a task
// throws is rethrown here once every thread has stopped.
template <typename Task>
void parallelFor(std::size_t count, unsigned jobs, Task&& task,
                 const std::function<void(std::size_t)>& onTick = {}) {
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> done{0};
    std::mutex mutex;
    std::condition_variable finished;
    std::exception_ptr failure;

    auto work = [&] {
        for (std::size_t i = next++; i < count; i = next++) {
            try {
                task(i);
            } catch (...) {
                std::lock_guard hold(mutex);
                if (!failure) {
                    failure = std::current_exception();
                }
                next = count;  // the others stop after their current task
            }
            if (++done == count) {
                std::lock_guard hold(mutex);
                finished.notify_all();
            }
        }
    };

    const std::size_t threadCount = std::min<std::size_t>(jobs == 0 ? 1 : jobs, count);
    std::vector<std::jthread> threads;
    threads.reserve(threadCount);
    for (std::size_t t = 0; t < threadCount; ++t) {
        threads.emplace_back(work);
    }
    if (onTick) {
        std::unique_lock hold(mutex);
        while (!finished.wait_for(hold, std::chrono::milliseconds(100),
                                  [&] { return done >= count || failure; })) {
            onTick(done);
        }
    }
    threads.clear();  // joins
    if (failure) {
        std::rethrow_exception(failure);
    }
}

}  // namespace vesk
