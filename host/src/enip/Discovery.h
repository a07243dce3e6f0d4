// One discovery round: ListIdentity over UDP, by unicast to every configured host address and
// to the broadcast address when there is one, and the answers collected until the window
// (the driver's discoveryMs, counted from the last request sent) has passed, or until every
// host asked by unicast has answered when no broadcast was sent. A broadcast asks devices to
// answer within three quarters of the window, and is waited for at least kBroadcastMargin
// longer than they may take (devices take half a second for any shorter delay asked). Requests go
// out in bursts, one system call each where the system has one for many datagrams, with the
// answers that arrived meanwhile read after each burst, so that the answers of many hosts do not
// overflow the socket's receive buffer; a full send buffer is waited out, for a window at most.
// Answers from addresses not asked are ignored, unless a broadcast was sent; answers from another
// port than the one asked always are.
//
// Threads: used only on the I/O thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <asio/ip/udp.hpp>

#include "enip/DriverClock.h"
#include "wire/ListReplies.h"

namespace dtl::enip {

struct DiscoveryTargets {
    std::vector<uint32_t> unicast;  // sorted, without repeats
    std::optional<uint32_t> broadcast;
    uint16_t port = kDefaultPort;
    uint32_t windowMs = 1000;
};

// The answers by the address they came from (host order), or a status when the round could
// not run (no UDP socket).
struct DiscoveryResult {
    uint32_t status = 0;
    std::map<uint32_t, IdentityItem> found;
};

class Discovery : public std::enable_shared_from_this<Discovery> {
public:
    static constexpr size_t kBurst = 128;
    // Answers read after a burst at most; the rest wait for the next burst.
    static constexpr size_t kMaxDrain = 2 * kBurst;
    // An error a send reports may be an earlier request's (an ICMP error), and then this
    // request did not go out: its host is asked once more before it is given up.
    static constexpr int kSendAttempts = 2;
    // An answer sent at the end of a device's delay still has to arrive and be read.
    static constexpr uint32_t kBroadcastMargin = 100;
    // Answers to a broadcast kept at most, whoever sends them.
    static constexpr size_t kMaxFound = 65536;

    Discovery(asio::io_context& io, std::shared_ptr<const DiscoveryTargets> targets);

    // `done` runs once on the I/O thread, after this call, unless cancel() comes first.
    void start(std::function<void(DiscoveryResult)> done);
    void cancel();

private:
    void sendBurst();
    void awaitRoomToSend();
    void advance(size_t sent);
    void drain();
    void receive();
    void take(size_t bytes);
    void accept(uint32_t from, size_t bytes);
    void finish();
    std::vector<uint8_t> request(bool broadcast) const;
    SenderContext broadcastContext() const;

    asio::io_context& io_;
    std::shared_ptr<const DiscoveryTargets> targets_;
    asio::ip::udp::socket socket_;
    DriverTimer timer_;  // the window, on the driver's clock
    const std::vector<uint8_t> unicastRequest_;
    std::function<void(DiscoveryResult)> done_;
    size_t nextTarget_ = 0;
    int sendFailures_ = 0;  // of the host at nextTarget_
    bool broadcastSent_ = false;
    std::vector<bool> answered_;  // by index into targets_->unicast
    size_t answeredCount_ = 0;
    DiscoveryResult result_;
    std::array<uint8_t, 1500> datagram_{};
    asio::ip::udp::endpoint sender_;
    bool finished_ = false;
};

}  // namespace dtl::enip
