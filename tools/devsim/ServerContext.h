// What the parts of the server share: the io_context, the limits, the capture file, a random
// source and a receive buffer. The whole server runs on the one thread that runs the
// io_context, so none of this is locked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include <asio.hpp>

#include "PcapWriter.h"
#include "wire/Encapsulation.h"

namespace devsim {

struct Limits {
    uint32_t maxSessions = 256;         // TCP connections per device; more are closed at once
    uint32_t idleTimeoutMs = 60000;     // a connection without a complete frame that long closes
    uint32_t frameTimeoutMs = 10000;    // a frame begun but not complete within it closes
    size_t maxPendingOutput = 1 << 20;  // replies a client leaves unread before it is closed
};

// The most bytes a connection buffers: one frame of the greatest length.
inline constexpr size_t kMaxFrameBytes = dtl::enip::kHeaderSize + dtl::enip::kMaxDataLength;

struct ServerContext {
    explicit ServerContext(asio::io_context& context) : io(context) {}

    asio::io_context& io;
    Limits limits;
    PcapWriter* capture = nullptr;  // null: no capture
    std::mt19937 random{std::random_device{}()};
    // Every read goes here first, so that idle connections hold no buffer of their own.
    std::vector<uint8_t> scratch = std::vector<uint8_t>(65536);
};

}  // namespace devsim
