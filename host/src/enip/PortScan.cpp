/*
 * Builds the tree of ports and devices below one device by chained asynchronous requests. start
 * reads two class attributes, readPorts the port instances, explore makes the port nodes, and
 * exploreOthers searches behind each port that does not lead back. A device found there gets a
 * PortScan of its own through scanBelow, whose result becomes its children. Two counters drive
 * this: pending_ for the reads before the nodes exist, outstanding_ for the searches after. The
 * release that brings outstanding_ to zero sorts what was found and calls done_. Callbacks hold a
 * shared pointer to the scan, so it must be owned by one.
 */
#include "enip/PortScan.h"

#include <algorithm>

#include "api/Diagnostics.h"
#include "dtl/dtl.h"
#include "enip/BridgeScan.h"
#include "enip/DeviceIdentity.h"
#include "model/Description.h"
#include "model/Epath.h"

namespace dtl::enip {
namespace {

constexpr uint16_t kPortClass = 0xF4;
constexpr uint16_t kMaxInstanceAttribute = 2;
constexpr uint16_t kEntryPortAttribute = 8;
constexpr uint16_t kInterfaceConfigurationAttribute = 5;

// The request must have been answered, and the answer must not itself carry a CIP error.
bool succeeded(const CipResult& result) {
    return result.status == DTL_SUCCESS && result.reply.generalStatus == 0;
}

const char* iconOf(uint16_t type) {
    switch (type) {
        case portType::kBackplane:
            return "backplane";
        case portType::kEthernetIp:
            return "ethernet";
        default:
            return "port";
    }
}

// Compares just the bits that both masks cover, so a network inside the other counts whichever way
// round they are given: for a /16 and a /24, the top 16 bits decide.
bool overlaps(const InterfaceNetwork& a, const InterfaceNetwork& b) {
    return ((a.address ^ b.address) & a.mask & b.mask) == 0;
}

std::string networkText(const InterfaceNetwork& n) {
    return model::ipv4Text(n.address & n.mask) + "/" + std::to_string(n.prefixLength());
}

}  // namespace

PortScan::PortScan(std::shared_ptr<ScanContext> context, std::vector<uint8_t> route,
                   std::string key, std::vector<InterfaceNetwork> networks, size_t depth)
    : context_(std::move(context)),
      route_(std::move(route)),
      key_(std::move(key)),
      networks_(std::move(networks)),
      depth_(depth) {}

void PortScan::start(std::function<void(std::optional<std::vector<BrowseItem>>)> done) {
    done_ = std::move(done);
    auto self = shared_from_this();
    // Runs once for each of the two requests, and the second run decides. A missing instance count
    // ends the scan; a missing entry port does not, and exploreOthers deals with it.
    auto classRead = [self] {
        if (--self->pending_ > 0) {
            return;
        }
        if (!self->maxInstance_ || *self->maxInstance_ == 0) {
            auto finish = std::move(self->done_);
            finish(std::nullopt);
            return;
        }
        // A device that reports 40 instances has 1 to 16 read.
        self->readPorts(std::min(*self->maxInstance_, kMaxPorts));
    };
    // Set before either request is made, since one that cannot be sent calls classRead in place.
    // With a count of 1 at that point, the scan would go on without the second answer.
    pending_ = 2;
    auto ask = [&](uint16_t attribute, std::optional<uint16_t>& into) {
        return context_->requests->ask(route_, model::service::kGetAttributeSingle,
                                       model::logicalPath(kPortClass, 0, attribute),
                                       [self, &into, classRead](const CipResult& result) {
                                           if (succeeded(result)) {
                                               into = parseUint(result.reply.data);
                                           }
                                           classRead();
                                       });
    };
    // A request that cannot be sent counts as one that was not answered.
    if (!ask(kMaxInstanceAttribute, maxInstance_)) {
        classRead();
    }
    if (!ask(kEntryPortAttribute, entry_)) {
        classRead();
    }
}

void PortScan::readPorts(uint16_t count) {
    // Sized in advance so that each answer fills its own place, whatever order they arrive in. The
    // caller has ruled out a count of 0, with which explore would never be reached.
    read_.assign(count, std::nullopt);
    pending_ = count;
    auto self = shared_from_this();
    for (uint16_t i = 0; i < count; ++i) {
        auto instance = static_cast<uint16_t>(i + 1);
        bool sent = context_->requests->ask(
            route_, model::service::kGetAttributesAll, model::logicalPath(kPortClass, instance),
            [self, i, instance](const CipResult& result) {
                if (succeeded(result)) {
                    self->read_[i] = parsePortAttributes(instance, result.reply.data);
                }
                if (--self->pending_ == 0) {
                    self->explore();
                }
            });
        // An unsent request leaves its place empty, and may be the last one waited for.
        if (!sent && --pending_ == 0) {
            explore();
        }
    }
}

void PortScan::explore() {
    // Packs the usable ports together. The first instance with a given number wins, because routes
    // address a port by number and a second node would lead to the same place. Afterwards an index
    // no longer gives the instance: if instance 2 of 3 was not read, index 1 holds instance 3.
    // That is why PortInfo carries it.
    for (auto& port : read_) {
        bool repeated = port && std::any_of(ports_.begin(), ports_.end(), [&](const PortInfo& p) {
                            return p.number == port->number;
                        });
        if (port && port->number >= 1 && !repeated) {
            ports_.push_back(std::move(*port));
        }
    }
    if (ports_.empty()) {
        auto finish = std::move(done_);
        finish(std::nullopt);
        return;
    }
    auto labels = portLabels(ports_);
    // items_ is filled in step with ports_, so one index serves both from here on.
    for (size_t i = 0; i < ports_.size(); ++i) {
        const auto& port = ports_[i];
        auto item = portItem(key_ + "\\" + labels[i], static_cast<uint8_t>(port.number), labels[i]);
        item.record.icon = iconOf(port.type);
        if (entry_ && port.instance == *entry_) {
            item.record.flags = DTL_NODE_INCOMING_PORT;
        }
        items_.push_back(std::move(item));
    }
    // The network the dialled device was reached on is never to be scanned through it: known
    // before its other ports are.
    auto entry = std::find_if(ports_.begin(), ports_.end(),
                              [&](const PortInfo& p) { return entry_ && p.instance == *entry_; });
    // Asked of the dialled device alone. Scans further down are handed the networks on their way
    // by the scan that found them.
    if (route_.empty() && entry != ports_.end() && entry->type == portType::kEthernetIp &&
        entry->tcpIpInstance != 0) {
        readInterface(static_cast<size_t>(entry - ports_.begin()),
                      [self = shared_from_this()](std::optional<InterfaceNetwork> n) {
                          if (n) {
                              self->networks_.push_back(*n);
                          }
                          // Goes on even when the read failed; scanNetwork still refuses a network
                          // that holds the first hop.
                          self->exploreOthers();
                      });
        return;
    }
    exploreOthers();
}

void PortScan::exploreOthers() {
    // Without its entry port a device reached through others cannot tell the way back from
    // the ways on: its ports are listed, nothing below them.
    if (!entry_ && !route_.empty()) {
        // Finishes through the common path: with nothing else outstanding, this release delivers
        // the port nodes without children.
        hold();
        release();
        return;
    }
    // Held for the length of the loop. A probe that cannot be sent releases at once, and would
    // otherwise finish the scan before the later ports were looked at.
    hold();
    for (size_t i = 0; i < ports_.size(); ++i) {
        const auto& port = ports_[i];
        if ((entry_ && port.instance == *entry_) || port.number > 14) {
            continue;  // the way back; or beyond what a route's port segments here carry
        }
        if (port.type == portType::kBackplane) {
            probeBackplane(i);
        } else if (port.type == portType::kEthernetIp && context_->bridgeScan && entry_) {
            scanNetwork(i);
        }
    }
    release();
}

void PortScan::probeBackplane(size_t port) {
    for (uint8_t slot = 0; slot <= kLastProbedSlot; ++slot) {
        // The device's own slot would find the device itself again. Where the slot is unknown, the
        // empty optional equals no slot and all are probed.
        if (ports_[port].ownSlot == slot) {
            continue;
        }
        std::vector<uint8_t> route = route_;
        model::appendPortSegment(route, static_cast<uint8_t>(ports_[port].number), slot);
        // The other slots make routes just as long, so none of them would fit either.
        if (route.size() > DTL_DTSA_MAX_ROUTE) {
            return;
        }
        // Balanced by the release in the callback, or by the one below when nothing was sent.
        hold();
        bool sent = context_->requests->ask(
            route, model::service::kGetAttributesAll,
            model::logicalPath(model::classId::kIdentity, 1),
            [self = shared_from_this(), port, slot, route](const CipResult& result) {
                if (succeeded(result)) {
                    if (auto identity = parseIdentityAttributes(result.reply.data)) {
                        std::string address = std::to_string(slot);
                        auto found = std::make_unique<Found>();
                        found->port = port;
                        found->order = slot;
                        found->item = deviceItem(self->items_[port].key + "\\" + address, address,
                                                 self->items_[port].record.portLabel, &*identity);
                        // A backplane is not a network, so depth and networks pass on unchanged.
                        // The reference stays valid when found_ grows because Found is allocated
                        // on its own, and the hold of this probe keeps the scan from finishing
                        // before the push below.
                        self->scanBelow(*found, route, self->networks_, self->depth_);
                        self->found_.push_back(std::move(found));
                    }
                }
                self->release();
            });
        if (!sent) {
            release();
        }
    }
}

// Calls `use` with nothing on failure, and from within this call when the request cannot be sent.
// A caller must therefore have its state and holds in place first.
void PortScan::readInterface(size_t port,
                             std::function<void(std::optional<InterfaceNetwork>)> use) {
    bool sent = context_->requests->ask(
        route_, model::service::kGetAttributeSingle,
        model::logicalPath(model::classId::kTcpIpInterface, ports_[port].tcpIpInstance,
                           kInterfaceConfigurationAttribute),
        [use](const CipResult& result) {
            use(succeeded(result) ? parseInterfaceConfiguration(result.reply.data) : std::nullopt);
        });
    if (!sent) {
        use(std::nullopt);
    }
}

void PortScan::scanNetwork(size_t port) {
    const std::string portKey = items_[port].key;
    if (ports_[port].tcpIpInstance == 0) {
        diagnose(portKey, "its port names no TCP/IP Interface; not scanned");
        return;
    }
    hold();
    readInterface(port, [self = shared_from_this(), port,
                         portKey](std::optional<InterfaceNetwork> n) {
        auto& ctx = *self->context_;
        // The first test that applies gives the reason, and the order matters: the later ones
        // dereference `n`, so a failed read has to be caught first.
        std::string refusal;
        if (!n) {
            refusal = "its TCP/IP Interface configuration could not be read";
        } else if (n->address == 0) {
            // A shorter prefix is a larger network: with the limit at 24, a /16 is refused and a
            // /26 scanned.
            refusal = "its TCP/IP Interface has no address";
        } else if (n->prefixLength() < ctx.largestPrefix) {
            refusal = "network " + networkText(*n) + " is larger than /" +
                      std::to_string(ctx.largestPrefix) + " (bridgeScanPrefix)";
        } else if (n->contains(ctx.firstHop)) {
            refusal = "network " + networkText(*n) + " holds the driver's own first hop " +
                      model::ipv4Text(ctx.firstHop);
        } else if (std::any_of(self->networks_.begin(), self->networks_.end(),
                               [&](const InterfaceNetwork& on) { return overlaps(on, *n); })) {
            refusal = "network " + networkText(*n) + " is one on the way to it";
        } else if (self->depth_ >= kMaxNetworkDepth) {
            refusal = "network " + networkText(*n) + " is deeper than " +
                      std::to_string(kMaxNetworkDepth) + " networks";
        }
        if (!refusal.empty()) {
            self->diagnose(portKey, refusal + "; not scanned");
            self->release();
            return;
        }
        auto number = static_cast<uint8_t>(self->ports_[port].number);
        auto scan = std::make_shared<BridgeScan>(self->context_, self->route_, number, *n, portKey);
        scan->start([self, port, number, network = *n](std::map<uint32_t, DeviceIdentity> found) {
            // A copy for the devices below, with this network added, so that none of them scans it
            // again through another port. Other branches of this scan do not see it.
            auto networks = self->networks_;
            networks.push_back(network);
            for (const auto& [address, identity] : found) {
                std::string text = model::ipv4Text(address);
                auto item = std::make_unique<Found>();
                item->port = port;
                item->order = address;
                item->item = deviceItem(self->items_[port].key + "\\" + text, text,
                                        self->items_[port].record.portLabel, &identity);
                std::vector<uint8_t> route = self->route_;
                model::appendPortSegment(route, number, text);
                self->scanBelow(*item, std::move(route), networks, self->depth_ + 1);
                self->found_.push_back(std::move(item));
            }
            // Comes after the loop, when each device being scanned below already has a hold of its
            // own.
            self->release();
        });
    });
}

// Starts the scan of a found device and attaches its ports when they arrive. The new scan is
// stored nowhere; its own pending callbacks keep it alive.
void PortScan::scanBelow(Found& found, std::vector<uint8_t> route,
                         std::vector<InterfaceNetwork> networks, size_t depth) {
    if (context_->devicesLeft == 0) {
        return;  // listed, not scanned: the scan has met as many devices as it may
    }
    // The budget lies in the shared context, so it is spent across the whole tree and not per
    // device or network.
    --context_->devicesLeft;
    hold();
    auto below = std::make_shared<PortScan>(context_, std::move(route), found.item.key,
                                            std::move(networks), depth);
    // `found` lives in found_ until this scan finishes, which waits for `below`.
    below->start([self = shared_from_this(), &found](std::optional<std::vector<BrowseItem>> ports) {
        if (ports) {
            found.item.children = std::move(*ports);
        }
        self->release();
    });
}

// Gives back one hold. The last one puts the devices under their ports and ends the scan, so
// nothing may be started after it.
void PortScan::release() {
    if (--outstanding_ > 0) {
        return;
    }
    // Answers come in any order. Sorting by number instead of text puts an address ending in .9
    // before one ending in .10.
    std::stable_sort(found_.begin(), found_.end(), [](const auto& a, const auto& b) {
        return a->port != b->port ? a->port < b->port : a->order < b->order;
    });
    for (auto& found : found_) {
        items_[found->port].children.push_back(std::move(found->item));
    }
    found_.clear();
    auto finish = std::move(done_);
    // A moved-from function is left in an unspecified state; clearing it makes sure that what it
    // captured is let go.
    done_ = nullptr;
    finish(std::move(items_));
}

void PortScan::diagnose(const std::string& portKey, const std::string& what) const {
    // Drops the key's first part. In a key without a backslash, npos + 1 wraps to 0 and the whole
    // key is kept.
    api::diagnose("ENIP " + context_->driverName + " " + portKey.substr(portKey.find('\\') + 1) +
                  ": " + what);
}

}  // namespace dtl::enip
