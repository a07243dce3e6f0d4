// One asio io_context and the thread that runs it, per initialisation of the library. Every
// socket and timer of the ENIP drivers lives on it, so their state needs no lock: other
// threads reach it only by posting work.
//
// The thread holds the context itself (not this object), so the context outlives every
// handler. Stopping lets the thread end once its work is done; a caller other than the thread
// gives it a short, bounded time to end and then joins it, so that no thread of the library
// is still ending when the process exits. A thread that is busy past that bound (a completion
// function waiting for a lock the caller holds) is left to end on its own.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include "enip/DriverClock.h"

namespace dtl::enip {

class IoThread {
public:
    ~IoThread();

    asio::io_context& context() { return core_->context; }
    // Whether the caller is the I/O thread (a completion function, for example).
    bool isCurrentThread() { return context().get_executor().running_in_this_thread(); }

private:
    friend std::shared_ptr<IoThread> startIoThread();
    friend void stopIoThread(IoThread&);

    // What the thread owns. `mutex` guards `ended` only.
    struct Core {
        asio::io_context context{1};
        DriverClockWatch clockWatch{context};  // a test's held clock wakes its timers
        asio::executor_work_guard<asio::io_context::executor_type> work =
            asio::make_work_guard(context);
        std::mutex mutex;
        std::condition_variable changed;
        bool ended = false;
    };

    std::shared_ptr<Core> core_ = std::make_shared<Core>();
    std::thread thread_;
    std::atomic<bool> stopping_{false};
};

// Throws std::system_error when the thread cannot start.
std::shared_ptr<IoThread> startIoThread();
// Lets the thread end once its work is done. Waits for it at most kStopWait, and not at all
// on the thread itself.
inline constexpr std::chrono::milliseconds kStopWait{200};
void stopIoThread(IoThread& io);

}  // namespace dtl::enip
