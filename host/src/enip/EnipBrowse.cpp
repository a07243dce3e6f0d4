/*
 * Turns scan results into nodes and keeps them in a flat map, where a parent lists its children by
 * key. Requests and results meet in round counters: a request hands out the round to wait for, a
 * publish replaces its part of the tree, sets finished to started and wakes the waiters, and
 * await() returns once finished reaches that round. A caller whose ticket says `start` must launch
 * the work, or the round stays open and later callers join it in vain. After stop() nothing more
 * is published and waits end at once.
 */
#include "enip/EnipBrowse.h"

#include <charconv>
#include <cstdio>

#include "dtl/dtl.h"

namespace dtl::enip {
namespace {

std::string hardwareId(const DeviceIdentity& id) {
    char text[16];
    // Vendor 1, device type 14 and product code 55 give "0001-000E-0037": 14 characters, which
    // with the terminator fit the buffer.
    std::snprintf(text, sizeof text, "%04X-%04X-%04X", id.vendorId, id.deviceType, id.productCode);
    return text;
}

}  // namespace

BrowseItem deviceItem(std::string key, const std::string& address, const std::string& portLabel,
                      const DeviceIdentity* identity) {
    BrowseItem item;
    item.key = std::move(key);
    auto& r = item.record;
    r.type = DTL_NODE_TYPE_DEVICE;
    // Without an identity the address stands in as the name, and catalog, hardware ID and serial
    // number keep their defaults.
    r.displayName = identity ? identity->productName : address;
    r.address = address;
    r.portLabel = portLabel;
    r.icon = "device";
    if (identity) {
        r.catalog = identity->productName;
        r.hardwareId = hardwareId(*identity);
        r.serialNumber = identity->serialNumber;
    }
    return item;
}

BrowseItem portItem(std::string key, uint8_t number, const std::string& label) {
    BrowseItem item;
    item.key = std::move(key);
    auto& r = item.record;
    r.type = DTL_NODE_TYPE_PORT;
    r.displayName = label;
    // Decimal text, which portNumberAt() parses back when a path is resolved.
    r.address = std::to_string(number);
    r.portLabel = label;
    r.icon = number == 1 ? "backplane" : "ethernet";
    return item;
}

BrowseItem unansweredItem(std::string key, const std::string& address) {
    BrowseItem item;
    item.key = std::move(key);
    auto& r = item.record;
    r.type = DTL_NODE_TYPE_UNANSWERED;
    r.displayName = address;
    r.address = address;
    r.icon = "unanswered";
    return item;
}

EnipBrowse::EnipBrowse(std::string workstation, std::string root,
                       std::shared_ptr<std::atomic<uint32_t>> nextOid, Clock::duration freshFor)
    : workstation_(std::move(workstation)),
      root_(std::move(root)),
      nextOid_(std::move(nextOid)),
      freshFor_(freshFor) {}

EnipBrowse::Ticket EnipBrowse::requestDiscovery() {
    std::lock_guard hold(mutex_);
    if (discovery_.running()) {
        return {discovery_.started, false};
    }
    discovery_.lastStart = DriverClock::now();
    // Raised under the lock, so only one of several simultaneous callers starts the work: from 0
    // started and 0 finished, the first gets round 1 with `start` true, the next round 1 with
    // `start` false.
    return {++discovery_.started, true};
}

EnipBrowse::Ticket EnipBrowse::requestScan(const std::string& deviceKey) {
    std::lock_guard hold(mutex_);
    auto& rounds = scans_[deviceKey];
    auto now = DriverClock::now();
    // The check of finished keeps a device never scanned from passing as fresh on a default
    // lastEnd. A fresh answer names a round already finished, so awaitScan() does not block on it.
    // With freshFor_ at 1000 ms and a scan ended at 5000, a request at 5400 reuses it and one at
    // 6000 starts the next.
    if (rounds.running() || (rounds.finished > 0 && now - rounds.lastEnd < freshFor_)) {
        return {rounds.started, false};
    }
    rounds.lastStart = now;
    return {++rounds.started, true};
}

int32_t EnipBrowse::await(const Rounds& rounds, uint64_t round, Clock::time_point deadline,
                          std::unique_lock<std::mutex>& hold) {
    // The predicate is tested before sleeping, so a deadline already past still gives success for
    // a finished round. `rounds` may refer into scans_ while the wait releases the lock: its
    // entries are never erased, and a rehash leaves references valid.
    changed_.wait_until(hold, deadline, [&] { return stopped_ || rounds.finished >= round; });
    if (stopped_) {
        return DTL_E_NOT_INITIALIZED;
    }
    return rounds.finished >= round ? DTL_SUCCESS : DTL_E_RETRY;
}

int32_t EnipBrowse::awaitDiscovery(uint64_t round, Clock::time_point deadline) {
    std::unique_lock hold(mutex_);
    return await(discovery_, round, deadline, hold);
}

int32_t EnipBrowse::awaitScan(const std::string& deviceKey, uint64_t round,
                              Clock::time_point deadline) {
    std::unique_lock hold(mutex_);
    return await(scans_[deviceKey], round, deadline, hold);
}

bool EnipBrowse::discovered() const {
    std::lock_guard hold(mutex_);
    // True after a failed discovery as well, since its round has finished too.
    return discovery_.finished > 0;
}

std::optional<std::string> EnipBrowse::deviceOf(const std::string& key) const {
    std::lock_guard hold(mutex_);
    auto found = nodes_.find(key);
    if (found == nodes_.end()) {
        return std::nullopt;
    }
    return found->second.device;
}

int32_t EnipBrowse::children(const std::string& key, std::vector<api::NodeRecord>& out) const {
    std::lock_guard hold(mutex_);
    const std::vector<std::string>* keys = &devices_;
    if (key != root_) {
        auto found = nodes_.find(key);
        if (found == nodes_.end()) {
            return DTL_E_UNKNOWN_PATH;
        }
        keys = &found->second.children;
    } else if (discoveryStatus_ != DTL_SUCCESS) {
        // awaitDiscovery() gives success even for a discovery that failed, so this is where its
        // failure reaches the caller; `out` is left as it was.
        return static_cast<int32_t>(discoveryStatus_);
    }
    out.clear();
    out.reserve(keys->size());
    for (const auto& child : *keys) {
        out.push_back(nodes_.at(child).record);
    }
    return DTL_SUCCESS;
}

// Counts all nodes below `key`, not the node itself, with a stack of child lists instead of
// recursion. A device with two ports, one of them holding three modules, gives 2 + 3 = 5. Unlike
// children(), it ignores the discovery's status and counts what the tree holds.
int32_t EnipBrowse::count(const std::string& key, uint32_t& found) const {
    std::lock_guard hold(mutex_);
    std::vector<const std::vector<std::string>*> pending;
    if (key == root_) {
        pending.push_back(&devices_);
    } else {
        auto node = nodes_.find(key);
        if (node == nodes_.end()) {
            return DTL_E_UNKNOWN_PATH;
        }
        pending.push_back(&node->second.children);
    }
    found = 0;
    while (!pending.empty()) {
        const auto* keys = pending.back();
        pending.pop_back();
        found += static_cast<uint32_t>(keys->size());
        for (const auto& child : *keys) {
            pending.push_back(&nodes_.at(child).children);
        }
    }
    return DTL_SUCCESS;
}

std::optional<uint8_t> EnipBrowse::portNumberAt(const std::string& key) const {
    std::lock_guard hold(mutex_);
    auto found = nodes_.find(key);
    if (found == nodes_.end() || found->second.record.type != DTL_NODE_TYPE_PORT) {
        return std::nullopt;
    }
    const std::string& number = found->second.record.address;
    uint32_t value = 0;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // The whole text must be a number from 1 to 14: "12" passes, while "2x" (parsing stops early),
    // "0" and "15" give nothing.
    if (error != std::errc() || end != number.data() + number.size() || value == 0 || value > 14) {
        return std::nullopt;
    }
    return static_cast<uint8_t>(value);
}

// Call with mutex_ held. The shared counter moves only for a key not seen before; erase() leaves
// oids_ alone, which is what lets a node found again keep its number.
uint32_t EnipBrowse::oidFor(const std::string& key) {
    auto [at, added] = oids_.try_emplace(key, 0);
    if (added) {
        at->second = nextOid_->fetch_add(1);
    }
    return at->second;
}

// Call with mutex_ held. Adds the item and everything below it, and appends its key to `siblings`,
// the parent's child list; each child then does the same to the list of the node just added.
void EnipBrowse::insert(BrowseItem item, const std::string& device,
                        std::vector<std::string>& siblings) {
    Node node;
    node.record = std::move(item.record);
    node.record.path = workstation_ + "!" + item.key;
    node.record.oid = oidFor(item.key);
    // A scan marks the incoming port; whether there are children the tree knows.
    node.record.flags = (node.record.flags & DTL_NODE_INCOMING_PORT) |
                        (item.children.empty() ? 0 : DTL_NODE_HAS_CHILDREN);
    node.device = device;
    siblings.push_back(item.key);
    auto& added = nodes_[item.key] = std::move(node);
    for (auto& child : item.children) {
        insert(std::move(child), device, added.children);
    }
}

void EnipBrowse::erase(const std::string& key) {
    auto found = nodes_.find(key);
    if (found == nodes_.end()) {
        return;
    }
    // Taken out first, because erasing the node destroys its child list, which is still needed to
    // remove the nodes below.
    auto children = std::move(found->second.children);
    nodes_.erase(found);
    for (const auto& child : children) {
        erase(child);
    }
}

void EnipBrowse::publishDiscovery(uint32_t status, std::vector<BrowseItem> devices) {
    {
        std::lock_guard hold(mutex_);
        if (stopped_) {
            return;
        }
        // The old tree goes whatever `status` says, so after a failure only the devices passed in
        // remain.
        for (const auto& key : devices_) {
            erase(key);
        }
        devices_.clear();
        for (auto& device : devices) {
            std::string key = device.key;
            insert(std::move(device), key, devices_);
            // The discovery scanned the device's ports when it found it.
            auto& rounds = scans_[key];
            // A scan still running keeps its round open, so that its waiters get the result of
            // publishScan(). Otherwise the discovery counts as a complete round, say from 3
            // started and finished to 4 and 4, and requests within freshFor_ reuse it.
            if (!rounds.running()) {
                rounds.finished = ++rounds.started;
                rounds.lastStart = discovery_.lastStart;
                rounds.lastEnd = DriverClock::now();
            }
        }
        discoveryStatus_ = status;
        discovery_.finished = discovery_.started;
    }
    changed_.notify_all();
}

void EnipBrowse::publishScan(const std::string& deviceKey, std::vector<BrowseItem> ports) {
    {
        std::lock_guard hold(mutex_);
        if (stopped_) {
            return;
        }
        auto& rounds = scans_[deviceKey];
        // Ended even when a discovery has since dropped the device: the ports are then discarded,
        // but the waiters must still wake.
        rounds.finished = rounds.started;
        rounds.lastEnd = DriverClock::now();
        auto found = nodes_.find(deviceKey);
        if (found != nodes_.end()) {
            // A reference, unlike an iterator, stays valid while other nodes come and go.
            Node& device = found->second;
            auto old = std::move(device.children);
            // A moved-from vector has no guaranteed content, and insert() appends to this one
            // below.
            device.children.clear();
            for (const auto& key : old) {
                erase(key);
            }
            device.record.flags = ports.empty() ? 0 : DTL_NODE_HAS_CHILDREN;
            for (auto& port : ports) {
                insert(std::move(port), deviceKey, device.children);
            }
        }
    }
    changed_.notify_all();
}

void EnipBrowse::stop() {
    {
        std::lock_guard hold(mutex_);
        // Set under the lock, so that a waiter between testing its predicate and going to sleep
        // cannot miss the wake-up.
        stopped_ = true;
    }
    changed_.notify_all();
}

bool EnipBrowse::stopped() const {
    std::lock_guard hold(mutex_);
    return stopped_;
}

}  // namespace dtl::enip
