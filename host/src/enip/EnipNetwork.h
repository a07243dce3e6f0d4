// What one ENIP driver does on the I/O thread: its sessions to the devices it dials (only
// configured hosts and devices that answered a broadcast discovery), its discovery rounds with
// the scan of each device found, the rescans of single devices, and the shutdown of it all.
//
// Threads: every member runs on the I/O thread (post to it), except sendNow(); results reach
// other threads through the browse tree and the requests' completions.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <asio/io_context.hpp>

#include "enip/Connection.h"
#include "enip/ConnectionPool.h"
#include "enip/DeviceScan.h"
#include "enip/Discovery.h"
#include "enip/EnipBrowse.h"
#include "enip/EnipConfig.h"

namespace dtl::enip {

class EnipNetwork : public std::enable_shared_from_this<EnipNetwork> {
public:
    // Devices scanned at once after a discovery.
    static constexpr size_t kParallelScans = 16;

    EnipNetwork(asio::io_context& io, std::string driverName,
                std::shared_ptr<const EnipDriverConfig> config, std::shared_ptr<EnipBrowse> tree);

    // Sends a Message Router request to the device at `address`; DTL_E_CONNECTION_FAILED when
    // the driver may not dial it.
    void submit(uint32_t address, std::vector<uint8_t> cip, uint32_t timeoutMs, ReplyHandler done);
    // Any thread: the same, written at once on the calling thread when the device's session is
    // up and idle (Connection::sendNow); false, and `done` left as it was, when it must go by
    // submit().
    bool sendNow(uint32_t address, std::span<const uint8_t> cip, uint32_t timeoutMs,
                 ReplyHandler& done);
    // A discovery round, published to the tree with the ports of every device found, and the
    // hosts configured by their own address that did not answer.
    void discover();
    // A new scan of the ports of the device at `deviceKey` ("ENIP-1\127.10.0.5"); none for a
    // host that did not answer the last discovery (the next discovery asks it again).
    void rescan(const std::string& deviceKey);
    // Closes every socket and stops every timer; requests in flight are dropped.
    void shutdown();
    bool stopped() const { return stopped_; }

private:
    struct Round;

    bool mayDial(uint32_t address) const;
    std::shared_ptr<Connection> connection(uint32_t address);
    std::vector<BehindPort> behindOf(uint32_t address) const;
    std::shared_ptr<DeviceScan> scanOf(uint32_t address, const std::string& deviceKey);
    std::string deviceKey(uint32_t address) const;
    void discovered(DiscoveryResult result);
    void scanNext(const std::shared_ptr<Round>& round);
    void publish(Round& round);

    asio::io_context& io_;
    const std::string driverName_;
    const std::shared_ptr<const EnipDriverConfig> config_;
    const std::shared_ptr<EnipBrowse> tree_;
    std::vector<std::pair<uint32_t, uint32_t>> hosts_;  // merged address ranges, sorted
    std::unordered_map<uint32_t, const std::vector<BehindPort>*> behind_;  // into config_
    std::unordered_set<uint32_t> unscanned_;  // hosts whose bridges are not to be scanned
    std::shared_ptr<const DiscoveryTargets> targets_;
    std::vector<uint32_t> singleHosts_;        // configured by their own address, sorted
    std::unordered_set<uint32_t> unanswered_;  // of those, the last discovery's silent ones
    std::unordered_set<uint32_t> broadcastFound_;
    std::shared_ptr<ConnectionPool> pool_;  // the sockets of connections_
    std::unordered_map<uint32_t, std::shared_ptr<Connection>> connections_;
    // Guards changes of connections_ (on the I/O thread) and its reads by sendNow().
    mutable std::mutex connectionsMutex_;
    std::shared_ptr<Discovery> discovery_;  // the round running, if any
    bool stopped_ = false;
};

}  // namespace dtl::enip
