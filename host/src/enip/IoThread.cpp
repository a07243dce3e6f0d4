#include "enip/IoThread.h"

#include <cstdio>
#include <exception>
#include <thread>

#include <asio/post.hpp>

namespace dtl::enip {

std::shared_ptr<IoThread> startIoThread() {
    auto io = std::make_shared<IoThread>();
    std::thread([io] {
        // A handler that throws must not end the thread with work still queued on it.
        while (true) {
            try {
                io->context().run();
                return;
            } catch (const std::exception& e) {
                std::fprintf(stderr, "dtl_torve: ENIP I/O thread: %s\n", e.what());
            }
        }
    }).detach();
    return io;
}

void stopIoThread(IoThread& io) {
    if (!io.stopping_.exchange(true)) {
        asio::post(io.context(), [&io] { io.work_.reset(); });
    }
}

}  // namespace dtl::enip
