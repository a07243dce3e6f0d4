// The browse tree of one ENIP driver: the devices its last discovery found and the configured
// hosts it did not find (together sorted by address), and below each device the ports, modules and
// devices behind them that the last scan of that device found. Also the bookkeeping of the
// discovery and scans running, so that callers join a scan rather than start another, and wait for
// it.
//
// Threads: written on the I/O thread (publish*), read and waited on by any thread. mutex_
// guards every member; it is a leaf lock, never held while calling out. Waits end at their
// deadline (the caller's, on the steady clock), when what they wait for is published, or at
// stop().
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "api/NodeRecord.h"
#include "enip/DeviceIdentity.h"
#include "enip/DriverClock.h"

namespace dtl::enip {

using Clock = std::chrono::steady_clock;

// A node as a scan builds it. The key is its path after the workstation's "!"; the tree adds
// path, OID and flags.
struct BrowseItem {
    std::string key;
    api::NodeRecord record;
    std::vector<BrowseItem> children;
};

// A device node: `identity` null when the device did not answer (named by its address then).
BrowseItem deviceItem(std::string key, const std::string& address, const std::string& portLabel,
                      const DeviceIdentity* identity);
BrowseItem portItem(std::string key, uint8_t number, const std::string& label);
// A configured host that did not answer the discovery: named by its address, no children.
BrowseItem unansweredItem(std::string key, const std::string& address);

class EnipBrowse {
public:
    // `root` is the driver's name (the driver node's key). A device scan (a discovery scans
    // every device it finds) that ended less than `freshFor` ago answers a request for a new
    // one: a walk of the tree lists a device, its ports and modules one after the other, and
    // would otherwise probe the same device (and scan its bridges' networks) again for each.
    // Counted from the end, since a scan of the networks behind a bridge may take longer than
    // `freshFor` itself, on the driver's clock (DriverClock.h).
    EnipBrowse(std::string workstation, std::string root,
               std::shared_ptr<std::atomic<uint32_t>> nextOid, Clock::duration freshFor);

    // A discovery or a device's scan to wait for; `start` when the caller must start it.
    struct Ticket {
        uint64_t round = 0;
        bool start = false;
    };
    Ticket requestDiscovery();
    Ticket requestScan(const std::string& deviceKey);
    // DTL_SUCCESS once that round is published, DTL_E_RETRY at the deadline,
    // DTL_E_NOT_INITIALIZED after stop().
    int32_t awaitDiscovery(uint64_t round, Clock::time_point deadline);
    int32_t awaitScan(const std::string& deviceKey, uint64_t round, Clock::time_point deadline);
    bool discovered() const;

    // The key of the top device whose scan holds the node at `key`; empty when there is no
    // such node, or it is the driver node.
    std::optional<std::string> deviceOf(const std::string& key) const;
    // DTL_E_UNKNOWN_PATH when there is no such node; else the last discovery's status (for
    // the driver node) or DTL_SUCCESS.
    int32_t children(const std::string& key, std::vector<api::NodeRecord>& out) const;
    int32_t count(const std::string& key, uint32_t& found) const;
    // The number of the port node at `key`; empty when there is no port node there.
    std::optional<uint8_t> portNumberAt(const std::string& key) const;

    // From the I/O thread: a discovery's devices, each with its ports; or its failure status.
    void publishDiscovery(uint32_t status, std::vector<BrowseItem> devices);
    // From the I/O thread: the ports of one device.
    void publishScan(const std::string& deviceKey, std::vector<BrowseItem> ports);
    void stop();
    bool stopped() const;

private:
    struct Node {
        api::NodeRecord record;
        std::vector<std::string> children;
        std::string device;  // key of the top device whose scan made it
    };
    struct Rounds {
        uint64_t started = 0;
        uint64_t finished = 0;
        DriverClock::time_point lastStart;  // the driver's clock, for scan reuse
        DriverClock::time_point lastEnd;
        bool running() const { return started != finished; }
    };

    int32_t await(const Rounds& rounds, uint64_t round, Clock::time_point deadline,
                  std::unique_lock<std::mutex>& hold);
    void insert(BrowseItem item, const std::string& device, std::vector<std::string>& siblings);
    void erase(const std::string& key);
    uint32_t oidFor(const std::string& key);

    const std::string workstation_;
    const std::string root_;
    std::shared_ptr<std::atomic<uint32_t>> nextOid_;
    const DriverClock::duration freshFor_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool stopped_ = false;
    std::unordered_map<std::string, Node> nodes_;
    std::vector<std::string> devices_;  // the root's children
    uint32_t discoveryStatus_ = 0;
    // A node keeps its OID when a later scan finds it again.
    std::unordered_map<std::string, uint32_t> oids_;
    Rounds discovery_;
    std::unordered_map<std::string, Rounds> scans_;
};

}  // namespace dtl::enip
