#include "enip/SendLane.h"

#include <utility>

#if !defined(_WIN32)
#include <cerrno>

#include <sys/socket.h>
#endif

namespace dtl::enip {

void SendLane::open(Handle handle, uint32_t session) {
    std::lock_guard hold(mutex_);
    open_ = true;
    handle_ = handle;
    session_ = session;
}

std::vector<uint8_t> SendLane::close() {
    std::lock_guard hold(mutex_);
    open_ = false;
    return std::exchange(rest_, {});
}

bool SendLane::closeIfUnused() {
    std::lock_guard hold(mutex_);
    if (!arrivals_.empty()) {
        return false;
    }
    open_ = false;
    return true;
}

std::vector<SendLane::Arrival> SendLane::takeArrivals() {
    std::lock_guard hold(mutex_);
    return std::exchange(arrivals_, {});
}

bool SendLane::hasArrivals() const {
    std::lock_guard hold(mutex_);
    return !arrivals_.empty();
}

size_t SendLane::writeSome(std::span<const uint8_t> frame) const {
#if defined(_WIN32)
    // The sockets of asio's completion port are blocking ones: the I/O thread writes it all.
    (void)frame;
    return 0;
#else
    while (true) {
        ssize_t sent = ::send(handle_, frame.data(), frame.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent >= 0) {
            return static_cast<size_t>(sent);
        }
        if (errno != EINTR) {
            return 0;  // full, or failed: the I/O thread's write meets the same and says why
        }
    }
#endif
}

SenderContext SendLane::contextBytes(uint64_t value) {
    SenderContext bytes{};
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    }
    return bytes;
}

uint64_t SendLane::contextValue(const SenderContext& bytes) {
    uint64_t value = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        value |= uint64_t{bytes[i]} << (8 * i);
    }
    return value;
}

}  // namespace dtl::enip
