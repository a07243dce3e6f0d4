/*
 * Runs one driver's discovery, port scans and requests over a shared table of connections. A
 * discovery flows from discover() through discovered() into parallel chains of scanNext(), and the
 * last scan to finish publishes the whole round to the tree. Requests enter by submit() on the I/O
 * thread or by sendNow() on any thread, which uses only connections already made. Callbacks hold a
 * shared pointer to the network and check stopped_, so results arriving after shutdown() are
 * discarded.
 */
#include "enip/EnipNetwork.h"

#include <algorithm>

#include "dtl/dtl.h"
#include "enip/OpenFileLimit.h"
#include "model/Description.h"

namespace dtl::enip {

// One discovery's devices while their ports are scanned, a few at a time.
struct EnipNetwork::Round {
    uint32_t status = 0;
    std::vector<uint32_t> addresses;
    std::vector<BrowseItem> devices;   // in the order of addresses
    std::vector<uint32_t> unanswered;  // sorted
    // Index of the next device to start; `scanned` counts those finished, so the difference is the
    // scans in flight.
    size_t nextScan = 0;
    size_t scanned = 0;
};

// pool_ reads config_, not the parameter, which has been moved from by then. This needs config_ to
// stay declared before pool_ in the class.
EnipNetwork::EnipNetwork(asio::io_context& io, std::string driverName,
                         std::shared_ptr<const EnipDriverConfig> config,
                         std::shared_ptr<EnipBrowse> tree)
    : io_(io),
      driverName_(std::move(driverName)),
      config_(std::move(config)),
      tree_(std::move(tree)),
      pool_(std::make_shared<ConnectionPool>(
          io, config_->maxConnections.value_or(defaultMaxConnections()))) {
    for (const auto& host : config_->hosts) {
        hosts_.emplace_back(host.first, host.last);
        if (host.first == host.last) {
            singleHosts_.push_back(host.first);
        }
        // The pointer leads into config_, which is const and held for the network's lifetime.
        // emplace() keeps the first entry when two start at the same address.
        if (!host.behind.empty()) {
            behind_.emplace(host.first, &host.behind);
        }
        if (!host.bridgeScan) {
            unscanned_.insert(host.first);
        }
    }
    std::sort(hosts_.begin(), hosts_.end());
    std::sort(singleHosts_.begin(), singleHosts_.end());
    singleHosts_.erase(std::unique(singleHosts_.begin(), singleHosts_.end()), singleHosts_.end());
    std::vector<std::pair<uint32_t, uint32_t>> merged;
    // Sorted by start, overlapping ranges fuse: {1,5}, {3,9}, {10,12} become {1,9}, {10,12}.
    // Ranges that merely touch stay apart, which still lists each address once.
    for (const auto& range : hosts_) {
        if (!merged.empty() && range.first <= merged.back().second) {
            merged.back().second = std::max(merged.back().second, range.second);
        } else {
            merged.push_back(range);
        }
    }
    hosts_ = std::move(merged);
    auto targets = std::make_shared<DiscoveryTargets>();
    for (const auto& [first, last] : hosts_) {
        for (uint64_t address = first; address <= last; ++address) {
            targets->unicast.push_back(static_cast<uint32_t>(address));
        }
    }
    targets->broadcast = config_->broadcast;
    targets->port = config_->port;
    targets->windowMs = config_->discoveryMs;
    targets_ = std::move(targets);
}

bool EnipNetwork::mayDial(uint32_t address) const {
    // Finds the first range starting beyond the address; since ranges do not overlap, only the one
    // before it can contain the address. With {1,9} and {20,30}, 25 is tested against 30 and
    // passes, while 15 is tested against 9 and fails.
    auto after = std::upper_bound(hosts_.begin(), hosts_.end(), std::make_pair(address, ~0u));
    if (after != hosts_.begin() && address <= std::prev(after)->second) {
        return true;
    }
    return broadcastFound_.count(address) != 0;
}

std::shared_ptr<Connection> EnipNetwork::connection(uint32_t address) {
    // Read without the lock, because only this thread changes the map; the insertion below takes
    // it against sendNow().
    auto found = connections_.find(address);
    if (found != connections_.end()) {
        return found->second;
    }
    auto made = std::make_shared<Connection>(
        io_, asio::ip::tcp::endpoint(asio::ip::address_v4(address), config_->port), pool_);
    std::lock_guard hold(connectionsMutex_);
    connections_.emplace(address, made);
    return made;
}

std::vector<BehindPort> EnipNetwork::behindOf(uint32_t address) const {
    auto found = behind_.find(address);
    return found == behind_.end() ? std::vector<BehindPort>{} : *found->second;
}

std::shared_ptr<DeviceScan> EnipNetwork::scanOf(uint32_t address, const std::string& deviceKey) {
    DeviceScan::Options options;
    options.driverName = driverName_;
    options.address = address;
    options.bridgeScan = config_->bridgeScan && unscanned_.count(address) == 0;
    options.largestPrefix = config_->bridgeScanPrefix;
    return std::make_shared<DeviceScan>(connection(address), deviceKey, behindOf(address),
                                        std::move(options));
}

std::string EnipNetwork::deviceKey(uint32_t address) const {
    return driverName_ + "\\" + model::ipv4Text(address);
}

void EnipNetwork::submit(uint32_t address, std::vector<uint8_t> cip, uint32_t timeoutMs,
                         ReplyHandler done) {
    // After shutdown the request is dropped and `done` is never called.
    if (stopped_) {
        return;
    }
    if (!mayDial(address)) {
        done({DTL_E_CONNECTION_FAILED, {}});
        return;
    }
    connection(address)->send(std::move(cip), timeoutMs, std::move(done));
}

bool EnipNetwork::sendNow(uint32_t address, std::span<const uint8_t> cip, uint32_t timeoutMs,
                          ReplyHandler& done) {
    // The pointer is copied under the lock and used outside it, so a write does not block the I/O
    // thread's changes to the map, and shutdown() clearing the map cannot destroy the connection
    // meanwhile. mayDial() is not asked here: an entry exists only for an address already
    // admitted.
    std::shared_ptr<Connection> connection;
    {
        std::lock_guard hold(connectionsMutex_);
        auto found = connections_.find(address);
        if (found == connections_.end()) {
            return false;  // never dialled: the I/O thread makes its connection
        }
        connection = found->second;
    }
    return connection->sendNow(cip, timeoutMs, done);
}

void EnipNetwork::discover() {
    // discovery_ is set only while answers are awaited. discovered() clears it before the scans,
    // so a new round can start while the last one is still scanning, each with its own Round.
    if (stopped_ || discovery_) {
        return;
    }
    discovery_ = std::make_shared<Discovery>(io_, targets_);
    discovery_->start([self = shared_from_this()](DiscoveryResult result) {
        self->discovered(std::move(result));
    });
}

void EnipNetwork::discovered(DiscoveryResult result) {
    discovery_.reset();
    if (stopped_) {
        return;
    }
    auto round = std::make_shared<Round>();
    round->status = result.status;
    for (const auto& [address, item] : result.found) {
        // Must come before the scans, so that later requests and rescans to this device pass
        // mayDial(). Entries are never removed.
        if (!mayDial(address)) {
            broadcastFound_.insert(address);  // only a broadcast brings unasked answers
        }
        auto identity = identityOf(item);
        round->addresses.push_back(address);
        round->devices.push_back(
            deviceItem(deviceKey(address), model::ipv4Text(address), "", &identity));
    }
    // Cleared even when the discovery failed: a failure says nothing about which hosts are silent,
    // so none is listed and rescan() may dial them again.
    unanswered_.clear();
    if (result.status == DTL_SUCCESS) {
        for (uint32_t address : singleHosts_) {
            if (result.found.count(address) == 0) {
                round->unanswered.push_back(address);
                unanswered_.insert(address);
            }
        }
    }
    // With no device, no scan would finish to trigger the publishing.
    if (round->devices.empty()) {
        publish(*round);
        return;
    }
    // Each call starts one chain. With 20 devices 16 start and 4 wait; with 3, the surplus calls
    // return at once.
    for (size_t i = 0; i < kParallelScans; ++i) {
        scanNext(round);
    }
}

void EnipNetwork::scanNext(const std::shared_ptr<Round>& round) {
    if (round->nextScan == round->devices.size()) {
        return;
    }
    size_t index = round->nextScan++;
    uint32_t address = round->addresses[index];
    auto scan = scanOf(address, round->devices[index].key);
    // The captured index puts the ports at the right device whatever order the scans finish in.
    // Each finished scan starts the next waiting one, and the one that brings the count to the
    // total publishes.
    scan->start([self = shared_from_this(), round, index](std::vector<BrowseItem> ports) {
        if (self->stopped_) {
            return;
        }
        round->devices[index].children = std::move(ports);
        if (++round->scanned == round->devices.size()) {
            self->publish(*round);
            return;
        }
        self->scanNext(round);
    });
}

// Moves the items out of the round, so it may run only once per round.
void EnipNetwork::publish(Round& round) {
    // The devices found and the hosts that were not, together in address order.
    std::vector<BrowseItem> listed;
    listed.reserve(round.devices.size() + round.unanswered.size());
    size_t next = 0;
    // A merge of two ascending lists: devices at 2 and 7 with a silent host at 5 give 2, 5, 7. It
    // relies on the discovery result being iterated in address order.
    for (uint32_t address : round.unanswered) {
        while (next < round.addresses.size() && round.addresses[next] < address) {
            listed.push_back(std::move(round.devices[next++]));
        }
        listed.push_back(unansweredItem(deviceKey(address), model::ipv4Text(address)));
    }
    while (next < round.devices.size()) {
        listed.push_back(std::move(round.devices[next++]));
    }
    tree_->publishDiscovery(round.status, std::move(listed));
}

void EnipNetwork::rescan(const std::string& deviceKey) {
    if (stopped_) {
        return;
    }
    std::string_view text(deviceKey);
    auto address = text.size() > driverName_.size()
                       ? model::parseIpv4(text.substr(driverName_.size() + 1))
                       : std::nullopt;
    if (!address || !mayDial(*address) || unanswered_.count(*address) != 0) {
        // An empty result is still published, so the request for a scan does not end in silence.
        tree_->publishScan(deviceKey, {});
        return;
    }
    auto scan = scanOf(*address, deviceKey);
    scan->start([self = shared_from_this(), deviceKey](std::vector<BrowseItem> ports) {
        if (!self->stopped_) {
            self->tree_->publishScan(deviceKey, std::move(ports));
        }
    });
}

void EnipNetwork::shutdown() {
    // Set first, so that callbacks set off by the steps below find it and do nothing.
    stopped_ = true;
    if (discovery_) {
        discovery_->cancel();
        discovery_.reset();
    }
    pool_->stop();
    for (auto& [address, connection] : connections_) {
        connection->shutdown();
    }
    // Only the clearing needs the lock. From then on sendNow() finds no entry and returns false,
    // and submit() drops what it is given.
    std::lock_guard hold(connectionsMutex_);
    connections_.clear();
}

}  // namespace dtl::enip
