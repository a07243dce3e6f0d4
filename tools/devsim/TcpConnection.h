// One client's TCP connection to a simulated device: cuts frames from the stream, hands them
// to the device's request handler, and sends the replies, each after its delay and spoilt by
// the device's wire faults. Closes the connection after the idle time-out (no complete frame),
// the frame time-out (a frame begun and not finished), or when the client leaves too many
// replies unread. Runs on the server's one thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <vector>

#include <asio.hpp>

#include "PcapWriter.h"
#include "ReplyFaults.h"
#include "RequestHandler.h"
#include "ServerContext.h"

namespace devsim {

class DeviceEndpoint;

class TcpConnection : public std::enable_shared_from_this<TcpConnection> {
public:
    TcpConnection(ServerContext& context, DeviceEndpoint& endpoint, asio::ip::tcp::socket socket);

    void start();
    // Closes at once; the endpoint forgets the connection.
    void close();
    // Stops reading and drops the replies not yet due; closes once what is queued is sent,
    // within the frame time-out.
    void finish();

private:
    using Clock = std::chrono::steady_clock;
    struct DelayedReply {
        asio::steady_timer timer;
        Delivery delivery;
    };

    void waitReadable();
    void readAvailable();
    // Handles the complete frames at the start of `bytes`; returns how many bytes they took.
    size_t handleFrames(std::span<const uint8_t> bytes);
    void dispatch(Outcome outcome);
    void send(Delivery delivery);
    void write();
    void written(size_t bytes);
    void rearmWatchdog();
    Clock::time_point deadline() const;

    ServerContext& context_;
    DeviceEndpoint& endpoint_;
    asio::ip::tcp::socket socket_;
    Endpoint client_;
    Endpoint device_;
    TcpSequence sequence_;
    Session session_;

    std::vector<uint8_t> input_;  // an incomplete frame
    Clock::time_point lastActivity_;
    Clock::time_point frameStarted_;  // of the incomplete frame, or of finish()

    std::deque<std::vector<uint8_t>> output_;
    size_t outputOffset_ = 0;  // of output_.front(), already sent
    size_t pendingBytes_ = 0;
    bool writing_ = false;
    bool closeAfterOutput_ = false;
    asio::steady_timer slowTimer_;

    std::list<DelayedReply> delayed_;
    asio::steady_timer watchdog_;
    bool watchdogArmed_ = false;
    bool finishing_ = false;
    bool closed_ = false;
};

}  // namespace devsim
