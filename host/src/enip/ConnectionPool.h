// The sockets of one ENIP driver's connections, at most `maxOpen` at once: a connection asks
// before it dials and, when all are taken, the idle one used longest ago is closed for it (one
// with requests in flight never is), or it waits until one is free. When the system has no
// descriptor for a socket (EMFILE, ENFILE), the connection waits again, for a descriptor:
// an idle connection is closed for it, or it tries again when another closes or after
// kDescriptorRetry. While descriptors are short, one connection at a time tries; the first
// socket made ends the shortage. Waits are bounded by the connections' own requests, whose
// time-outs withdraw them.
//
// Threads: used only on the I/O thread, like the connections.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>

#include <asio/io_context.hpp>

#include "enip/DriverClock.h"

namespace dtl::enip {

class Connection;

class ConnectionPool : public std::enable_shared_from_this<ConnectionPool> {
public:
    static constexpr std::chrono::milliseconds kDescriptorRetry{20};

    ConnectionPool(asio::io_context& io, uint32_t maxOpen);

    uint32_t maxOpen() const { return maxOpen_; }

    // Whether `connection` may dial now; if not, it waits, and its slotGranted() runs when it
    // may (never within this call).
    bool open(Connection& connection);
    // Its socket was made: when it was the one trying during a shortage, the shortage is over.
    void opened(Connection& connection);
    // It took a request: the last one to be closed of those idle.
    void used(Connection& connection);
    // Its last request in flight completed: its socket goes to a connection waiting, if any.
    void idle(Connection& connection);
    // Its socket could not be made for want of descriptors: it waits again, first in line,
    // and its slotGranted() may run within this call.
    void lacksDescriptor(Connection& connection);
    // It holds no socket and waits for none (closed, or its requests all ended while waiting).
    void release(Connection& connection);
    // Why connections wait, for their diagnostics.
    std::string shortage() const;
    // No more grants; the connections are shut down next.
    void stop();

private:
    using Order = std::list<Connection*>;

    void add(Connection& connection);
    bool closeLeastRecentIdle();
    // Grants sockets to the connections waiting, in order. `descriptorFreed`: one was closed,
    // so that during a shortage the next connection may try.
    void grantWaiting(bool descriptorFreed);
    void retryLater();

    DriverTimer retry_;
    const uint32_t maxOpen_;
    Order open_;  // least recently used first
    std::unordered_map<Connection*, Order::iterator> where_;
    std::deque<Connection*> waiting_;
    bool short_ = false;            // the last socket attempt found no descriptor
    Connection* trying_ = nullptr;  // during a shortage, the one connection granted
    bool granting_ = false;         // within grantWaiting(), which closing may re-enter
    bool retrying_ = false;
    bool stopped_ = false;
};

}  // namespace dtl::enip
