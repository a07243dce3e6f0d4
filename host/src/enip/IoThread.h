// One asio io_context and the thread that runs it, per initialisation of the library. Every
// socket and timer of the ENIP drivers lives on it, so their state needs no lock: other
// threads reach it only by posting work.
//
// The thread is detached and holds a share of this object, so it may end after every other
// owner is gone; it ends once stop() has been called and no work is left.
#pragma once

#include <atomic>
#include <memory>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

namespace dtl::enip {

class IoThread {
public:
    asio::io_context& context() { return context_; }
    // Whether the caller is the I/O thread (a completion function, for example).
    bool isCurrentThread() { return context_.get_executor().running_in_this_thread(); }

private:
    friend std::shared_ptr<IoThread> startIoThread();
    friend void stopIoThread(IoThread&);

    asio::io_context context_{1};
    asio::executor_work_guard<asio::io_context::executor_type> work_ =
        asio::make_work_guard(context_);
    std::atomic<bool> stopping_{false};
};

// Throws std::system_error when the thread cannot start.
std::shared_ptr<IoThread> startIoThread();
// Lets the thread end once its work is done; never waits for it (it may be the caller).
void stopIoThread(IoThread& io);

}  // namespace dtl::enip
