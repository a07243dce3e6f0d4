#include "enip/IoThread.h"

#include <exception>
#include <string>

#include <asio/post.hpp>

#include "api/Diagnostics.h"

namespace dtl::enip {

IoThread::~IoThread() {
    if (thread_.joinable()) {
        thread_.detach();  // stopped from the thread itself, or it outlived the wait
    }
}

std::shared_ptr<IoThread> startIoThread() {
    auto io = std::make_shared<IoThread>();
    io->thread_ = std::thread([core = io->core_] {
        // A handler that throws must not end the thread with work still queued on it.
        while (true) {
            try {
                core->context.run();
                break;
            } catch (const std::exception& e) {
                api::diagnose(std::string("ENIP I/O thread: ") + e.what(), api::Echo::Stderr);
            }
        }
        {
            std::lock_guard hold(core->mutex);
            core->ended = true;
        }
        core->changed.notify_all();
    });
    return io;
}

void stopIoThread(IoThread& io) {
    if (io.stopping_.exchange(true)) {
        return;
    }
    asio::post(io.context(), [core = io.core_.get()] { core->work.reset(); });
    if (io.isCurrentThread()) {
        return;
    }
    auto& core = *io.core_;
    std::unique_lock hold(core.mutex);
    if (core.changed.wait_for(hold, kStopWait, [&] { return core.ended; })) {
        hold.unlock();
        io.thread_.join();
    }
}

}  // namespace dtl::enip
