/*
 * Builds the browse tree below one device by merging live answers with the configuration. start()
 * flattens the configured devices into behind_, asks each for its identity and runs a PortScan
 * beside them; if that comes back without a result, the slots of port 1 are probed instead.
 * Answers are stored as they come while outstanding_ counts down, and finished() puts the tree
 * together at zero. Configured nodes go in last, so that they join those already found.
 */
#include "enip/DeviceScan.h"

#include "dtl/dtl.h"
#include "enip/PortScan.h"
#include "enip/RouteText.h"
#include "enip/RoutedRequest.h"
#include "model/Description.h"
#include "model/Epath.h"

namespace dtl::enip {
namespace {

constexpr uint8_t kBackplanePort = 1;
constexpr const char* kBackplaneLabel = "Backplane";

// The child of `parent` at `key`, made by `make` when there is none yet.
template <typename Make>
BrowseItem& childAt(BrowseItem& parent, const std::string& key, Make make) {
    // Appending may move the siblings, so a reference from an earlier call on the same parent may
    // not outlive the next one.
    for (auto& child : parent.children) {
        if (child.key == key) {
            return child;
        }
    }
    parent.children.push_back(make());
    return parent.children.back();
}

// The port node of `device` with that number, whatever the device named it; else one made
// with the configured label.
BrowseItem& portOf(BrowseItem& device, uint8_t number, const std::string& label) {
    for (auto& child : device.children) {
        if (child.record.type == DTL_NODE_TYPE_PORT &&
            child.record.address == std::to_string(number)) {
            return child;
        }
    }
    return childAt(device, device.key + "\\" + label,
                   [&] { return portItem(device.key + "\\" + label, number, label); });
}

}  // namespace

DeviceScan::DeviceScan(std::shared_ptr<Connection> connection, std::string deviceKey,
                       std::vector<BehindPort> behind, Options options)
    : requests_(std::make_shared<ScanRequests>(std::move(connection))),
      deviceKey_(std::move(deviceKey)),
      behindConfig_(std::move(behind)),
      options_(std::move(options)) {}

void DeviceScan::start(std::function<void(std::vector<BrowseItem>)> done) {
    done_ = std::move(done);
    collectBehind(behindConfig_, {});
    // The port scan and each configured device; one more while they are being started, so
    // that answers within these calls cannot finish the scan early.
    outstanding_ = 2 + behind_.size();
    // With three configured devices the count starts at 5. behind_ is complete by now and no
    // longer grows, so the handlers can refer to its entries by index.
    for (size_t i = 0; i < behind_.size(); ++i) {
        ask(behind_[i].route, [this, i](const CipResult& result) {
            if (result.status == DTL_SUCCESS && result.reply.generalStatus == 0) {
                behind_[i].identity = parseIdentityAttributes(result.reply.data);
            }
        });
    }
    auto context = std::make_shared<ScanContext>();
    context->requests = requests_;
    context->bridgeScan = options_.bridgeScan;
    context->largestPrefix = options_.largestPrefix;
    context->firstHop = options_.address;
    context->driverName = options_.driverName;
    auto ports = std::make_shared<PortScan>(context, std::vector<uint8_t>{}, deviceKey_,
                                            std::vector<InterfaceNetwork>{}, 0);
    ports->start([self = shared_from_this()](std::optional<std::vector<BrowseItem>> found) {
        if (found) {
            self->ports_ = std::move(found);
        } else {
            // The probe raises outstanding_ before finishOne() gives up the port scan's own share,
            // so the count cannot touch zero in between.
            self->probeBackplane();
        }
        self->finishOne();
    });
    finishOne();
}

// Without a Port object: the convention of port 1 as the chassis backplane.
void DeviceScan::probeBackplane() {
    // All 17 slots are counted before the first is asked, since ask() gives a share back at once
    // when its request is not taken.
    outstanding_ += kLastProbedSlot + 1;
    for (uint8_t slot = 0; slot <= kLastProbedSlot; ++slot) {
        std::vector<uint8_t> route;
        model::appendPortSegment(route, kBackplanePort, slot);
        ask(std::move(route), [this, slot](const CipResult& result) {
            if (result.status != DTL_SUCCESS || result.reply.generalStatus != 0) {
                return;
            }
            if (auto identity = parseIdentityAttributes(result.reply.data)) {
                // Keyed by slot, the modules come out in slot order whatever order the answers
                // arrive in.
                modules_.emplace(slot, std::move(*identity));
            }
        });
    }
}

// Flattens the configured tree into behind_, a device before those behind it. A route is the
// parent's route, the route within the port path, then the hop to the device's address.
// addBehind() matches entries by position alone, so both must visit and skip alike. The pointers
// stored refer into behindConfig_, which lives as long as the scan.
void DeviceScan::collectBehind(const std::vector<BehindPort>& ports,
                               const std::vector<uint8_t>& route) {
    for (const auto& port : ports) {
        auto path = parsePortPath(port.key);  // read when the configuration was
        if (!path) {
            continue;
        }
        for (const auto& device : port.devices) {
            std::vector<uint8_t> deviceRoute = route;
            deviceRoute.insert(deviceRoute.end(), path->route.begin(), path->route.end());
            appendHop(deviceRoute, path->port, model::ipv4Text(device.address));
            behind_.push_back({&device, deviceRoute, std::nullopt});
            collectBehind(device.behind, deviceRoute);
        }
    }
}

// Each call gives back exactly one share of outstanding_, in the handler or below when the request
// is not taken, so the caller must have counted it before.
void DeviceScan::ask(std::vector<uint8_t> route, std::function<void(const CipResult&)> use) {
    // `this` in `use` stays valid: the handler holds a share of the scan.
    auto handler = [self = shared_from_this(), use = std::move(use)](const CipResult& result) {
        // `use` goes first: finishOne() may build the result, which needs this answer.
        use(result);
        self->finishOne();
    };
    if (!requests_->ask(route, model::service::kGetAttributesAll,
                        model::logicalPath(model::classId::kIdentity, 1), handler)) {
        finishOne();  // configured routes fit: checked when the configuration was read
    }
}

void DeviceScan::finishOne() {
    if (--outstanding_ == 0) {
        finished();
    }
}

void DeviceScan::finished() {
    BrowseItem device;
    device.key = deviceKey_;
    if (ports_) {
        device.children = std::move(*ports_);
    } else if (!modules_.empty()) {
        auto& port = childAt(device, deviceKey_ + "\\" + kBackplaneLabel, [&] {
            return portItem(deviceKey_ + "\\" + kBackplaneLabel, kBackplanePort, kBackplaneLabel);
        });
        for (const auto& [slot, identity] : modules_) {
            std::string address = std::to_string(slot);
            port.children.push_back(
                deviceItem(port.key + "\\" + address, address, kBackplaneLabel, &identity));
        }
    }
    size_t next = 0;
    addBehind(device, behindConfig_, next);
    auto done = std::move(done_);
    done_ = nullptr;
    done(std::move(device.children));
}

// Adds the configured ports and devices below `device`. `next` runs through behind_ across the
// whole recursion, in the order collectBehind() filled it.
void DeviceScan::addBehind(BrowseItem& device, const std::vector<BehindPort>& ports, size_t& next) {
    for (const auto& port : ports) {
        auto path = parsePortPath(port.key);
        if (!path) {
            continue;
        }
        // Down the configured path; nodes a probe found already are reused.
        BrowseItem* at = &device;
        const auto& parts = path->parts;
        // Parts alternate between port and link: for p, a, q the loop goes to port p, its device
        // a, then port q, where the missing fourth part leaves `at` on a port.
        for (size_t i = 0; i < parts.size(); i += 2) {
            at = &portOf(*at, *portNumber(parts[i]), parts[i]);
            if (i + 1 < parts.size()) {
                std::string linkKey = at->key + "\\" + parts[i + 1];
                at = &childAt(*at, linkKey,
                              [&] { return deviceItem(linkKey, parts[i + 1], parts[i], nullptr); });
            }
        }
        const std::string label = at->record.portLabel;
        for (size_t d = 0; d < port.devices.size(); ++d) {
            const Behind& behind = behind_[next++];
            std::string address = model::ipv4Text(behind.config->address);
            std::string key = at->key + "\\" + address;
            auto made =
                deviceItem(key, address, label, behind.identity ? &*behind.identity : nullptr);
            // The lambda returns a copy, leaving made.record whole for the assignment below. Only
            // the record is replaced, so children found by a probe stay.
            auto& item = childAt(*at, key, [&] { return made; });
            // A deeper configured path may have passed through it before, without its name.
            item.record = std::move(made.record);
            addBehind(item, behind.config->behind, next);
        }
    }
}

}  // namespace dtl::enip
