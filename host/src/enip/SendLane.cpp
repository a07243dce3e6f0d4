/*
 * Frames a request and sends it on the calling thread without blocking, keeping its arrival and
 * unsent bytes for the I/O thread. write() holds writeMutex_ from the open check to its last
 * change of state, so close() waits for a write in progress and then finds all its leftover bytes.
 * The arrivals have their own mutex, which write() and closeIfUnused() take inside writeMutex_,
 * never the other way round.
 */
#include "enip/SendLane.h"

#include <utility>

#if !defined(_WIN32)
#include <cerrno>

#include <sys/socket.h>
#endif

namespace dtl::enip {

SendLane::Written SendLane::write(std::span<const uint8_t> data, ReplyServices replies,
                                  uint32_t timeoutMs, ReplyHandler& done) {
    std::lock_guard hold(writeMutex_);
    if (!open_) {
        return {};
    }
    Header header;
    header.command = command::kSendRRData;
    header.session = session_;
    uint64_t context = nextContext();
    header.context = contextBytes(context);
    auto frame = encodeFrame(header, data);
    if (frame.empty()) {
        return {};
    }
    Written result;
    result.written = true;
    {
        // Before the write: its reply may be read as soon as it is written.
        std::lock_guard holdArrivals(arrivalsMutex_);
        // Only the first arrival on an empty list asks for a wake-up: of two writes before the
        // next takeArrivals(), the first reports true, the second false.
        result.takeArrivals = arrivals_.empty();
        arrivals_.push_back({context, replies, timeoutMs, std::move(done)});
    }
    size_t written = writeSome(frame);
    if (written < frame.size()) {
        // Closing here keeps a second frame from being sent into the middle of this one and from
        // overwriting rest_.
        open_ = false;
        rest_.assign(frame.begin() + static_cast<long>(written), frame.end());
        result.writeRest = true;
    }
    return result;
}

void SendLane::open([[maybe_unused]] const Handle& handle, [[maybe_unused]] uint32_t session) {
#if !defined(_WIN32)
    std::lock_guard hold(writeMutex_);
    open_ = true;
    handle_ = handle;
    session_ = session;
#endif
}

std::vector<uint8_t> SendLane::close() {
    std::lock_guard hold(writeMutex_);
    open_ = false;
    return std::exchange(rest_, {});
}

bool SendLane::closeIfUnused() {
    std::lock_guard hold(writeMutex_);
    if (hasArrivals()) {
        return false;
    }
    open_ = false;
    return true;
}

std::vector<SendLane::Arrival> SendLane::takeArrivals() {
    std::lock_guard hold(arrivalsMutex_);
    return std::exchange(arrivals_, {});
}

bool SendLane::hasArrivals() const {
    std::lock_guard hold(arrivalsMutex_);
    return !arrivals_.empty();
}

size_t SendLane::writeSome([[maybe_unused]] std::span<const uint8_t> frame) const {
#if defined(_WIN32)
    return 0;  // never open there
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
        // Lowest byte first, whatever the host's byte order: 0x0102 becomes 02 01 and six zeros,
        // which contextValue() turns back.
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
