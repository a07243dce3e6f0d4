/*
 * Shares a limited number of sockets among connections. open() grants a place in open_ at once or
 * puts the connection in waiting_; places given back through release() let grantWaiting() call
 * slotGranted() on those in line. open_ runs from least to most recently used, and where_ finds a
 * connection's entry in it. After a failure for want of descriptors, short_ holds the line back
 * and one connection at a time, trying_, tests whether there are any again. The pointers are
 * plain, so a connection must call release() before it is destroyed.
 */
#include "enip/ConnectionPool.h"

#include <algorithm>

#include "enip/Connection.h"

namespace dtl::enip {

ConnectionPool::ConnectionPool(asio::io_context& io, uint32_t maxOpen)
    : retry_(io), maxOpen_(std::max<uint32_t>(maxOpen, 1)) {}

bool ConnectionPool::open(Connection& connection) {
    if (stopped_) {
        return false;
    }
    // A newcomer does not overtake the line. With 4 of 4 open and one of them idle, that one is
    // closed, leaving 3, and the newcomer gets its place.
    if (waiting_.empty() && !short_) {
        if (open_.size() >= maxOpen_) {
            closeLeastRecentIdle();
        }
        if (open_.size() < maxOpen_) {
            add(connection);
            return true;
        }
    }
    waiting_.push_back(&connection);
    if (short_ && !trying_) {
        retryLater();
    }
    return false;
}

void ConnectionPool::opened(Connection& connection) {
    // Only the one that tried during the shortage tells: others may have had their sockets
    // from before it.
    if (!short_ || &connection != trying_) {
        return;
    }
    short_ = false;
    trying_ = nullptr;
    grantWaiting(false);
}

void ConnectionPool::used(Connection& connection) {
    auto found = where_.find(&connection);
    if (found != where_.end()) {
        // Moves the entry to the most recent end; splice() keeps the iterator in where_ valid.
        open_.splice(open_.end(), open_, found->second);
    }
}

void ConnectionPool::idle(Connection& connection) {
    used(connection);
    // Closed only when a waiting connection may have its socket at once.
    if (!waiting_.empty() && !(short_ && trying_) && where_.count(&connection) != 0) {
        connection.closeIdle();  // its release() hands the socket on
    }
}

void ConnectionPool::lacksDescriptor(Connection& connection) {
    auto found = where_.find(&connection);
    if (found != where_.end()) {
        open_.erase(found->second);
        where_.erase(found);
    }
    if (trying_ == &connection) {
        trying_ = nullptr;
    }
    short_ = true;
    // To the front, as it had already reached its turn.
    waiting_.push_front(&connection);
    if (!closeLeastRecentIdle()) {
        retryLater();
    }
}

void ConnectionPool::release(Connection& connection) {
    auto queued = std::find(waiting_.begin(), waiting_.end(), &connection);
    if (queued != waiting_.end()) {
        waiting_.erase(queued);
        return;
    }
    auto found = where_.find(&connection);
    if (found == where_.end()) {
        return;
    }
    open_.erase(found->second);
    where_.erase(found);
    if (trying_ == &connection) {
        trying_ = nullptr;
    }
    grantWaiting(true);
}

std::string ConnectionPool::shortage() const {
    if (short_) {
        return "no file descriptor free for its socket (the process's limit of open files)";
    }
    return "all " + std::to_string(maxOpen_) +
           " connections of the driver busy with requests (maxConnections)";
}

void ConnectionPool::stop() {
    stopped_ = true;
    retry_.cancel();
    waiting_.clear();
}

void ConnectionPool::add(Connection& connection) {
    where_[&connection] = open_.insert(open_.end(), &connection);
}

bool ConnectionPool::closeLeastRecentIdle() {
    for (Connection* connection : open_) {
        // One may refuse: a caller's request came in since it was last idle.
        if (connection->idle() && connection->closeIdle()) {
            return true;  // its release() took it out of open_
        }
    }
    return false;
}

void ConnectionPool::grantWaiting(bool descriptorFreed) {
    // Closing an idle connection below comes back here through release(); the flag leaves the
    // granting to the outer loop.
    if (granting_ || stopped_) {
        return;
    }
    granting_ = true;
    while (!waiting_.empty()) {
        // During a shortage one connection tries at a time, and only when a descriptor may be
        // free. With three waiting, the first dials and the others stay until opened() ends the
        // shortage.
        if (short_ && (trying_ || !descriptorFreed)) {
            break;
        }
        if (open_.size() >= maxOpen_ && !closeLeastRecentIdle()) {
            break;
        }
        Connection* next = waiting_.front();
        waiting_.pop_front();
        add(*next);
        if (short_) {
            trying_ = next;
        }
        next->slotGranted();
    }
    granting_ = false;
    if (short_ && !trying_ && !waiting_.empty()) {
        retryLater();
    }
}

void ConnectionPool::retryLater() {
    if (retrying_ || stopped_) {
        return;
    }
    retrying_ = true;
    retry_.expires_after(kDescriptorRetry);
    retry_.async_wait([self = shared_from_this()](const asio::error_code& error) {
        // Cleared on cancellation too, or no later retry could be armed.
        self->retrying_ = false;
        if (!error) {
            self->grantWaiting(true);  // descriptors may have been freed elsewhere in the process
        }
    });
}

}  // namespace dtl::enip
