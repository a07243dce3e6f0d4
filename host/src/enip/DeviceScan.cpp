#include "enip/DeviceScan.h"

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
    for (auto& child : parent.children) {
        if (child.key == key) {
            return child;
        }
    }
    parent.children.push_back(make());
    return parent.children.back();
}

}  // namespace

DeviceScan::DeviceScan(std::shared_ptr<Connection> connection, std::string deviceKey,
                       std::vector<BehindPort> behind)
    : connection_(std::move(connection)),
      deviceKey_(std::move(deviceKey)),
      behindConfig_(std::move(behind)) {}

void DeviceScan::start(std::function<void(std::vector<BrowseItem>)> done) {
    done_ = std::move(done);
    collectBehind(behindConfig_, {});
    outstanding_ = kLastProbedSlot + 1 + behind_.size();
    for (uint8_t slot = 0; slot <= kLastProbedSlot; ++slot) {
        std::vector<uint8_t> route;
        model::appendPortSegment(route, kBackplanePort, slot);
        ask(std::move(route), [this, slot](const CipResult& result) {
            if (result.status != DTL_SUCCESS || result.reply.generalStatus != 0) {
                return;
            }
            if (auto identity = parseIdentityAttributes(result.reply.data)) {
                modules_.emplace(slot, std::move(*identity));
            }
        });
    }
    for (size_t i = 0; i < behind_.size(); ++i) {
        ask(behind_[i].route, [this, i](const CipResult& result) {
            if (result.status == DTL_SUCCESS && result.reply.generalStatus == 0) {
                behind_[i].identity = parseIdentityAttributes(result.reply.data);
            }
        });
    }
}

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

void DeviceScan::ask(std::vector<uint8_t> route, std::function<void(const CipResult&)> use) {
    auto path = model::logicalPath(model::classId::kIdentity, 1);
    model::Request request{model::service::kGetAttributesAll, path, {}};
    auto cip = encodeRouted(request, route, kRequestTimeoutMs);
    // `this` in `use` stays valid: the handler holds a share of the scan.
    connection_->send(std::move(cip), kRequestTimeoutMs,
                      [self = shared_from_this(), use = std::move(use)](CipResult result) {
                          use(result);
                          if (--self->outstanding_ == 0) {
                              self->finished();
                          }
                      });
}

void DeviceScan::finished() {
    BrowseItem device;
    device.key = deviceKey_;
    if (!modules_.empty()) {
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

void DeviceScan::addBehind(BrowseItem& device, const std::vector<BehindPort>& ports, size_t& next) {
    for (const auto& port : ports) {
        auto path = parsePortPath(port.key);
        if (!path) {
            continue;
        }
        // Down the configured path; nodes a probe found already are reused.
        BrowseItem* at = &device;
        const auto& parts = path->parts;
        for (size_t i = 0; i < parts.size(); i += 2) {
            std::string portKey = at->key + "\\" + parts[i];
            at = &childAt(*at, portKey,
                          [&] { return portItem(portKey, *portNumber(parts[i]), parts[i]); });
            if (i + 1 < parts.size()) {
                std::string linkKey = at->key + "\\" + parts[i + 1];
                at = &childAt(*at, linkKey,
                              [&] { return deviceItem(linkKey, parts[i + 1], parts[i], nullptr); });
            }
        }
        const std::string& label = parts.back();
        for (size_t d = 0; d < port.devices.size(); ++d) {
            const Behind& behind = behind_[next++];
            std::string address = model::ipv4Text(behind.config->address);
            std::string key = at->key + "\\" + address;
            auto made =
                deviceItem(key, address, label, behind.identity ? &*behind.identity : nullptr);
            auto& item = childAt(*at, key, [&] { return made; });
            // A deeper configured path may have passed through it before, without its name.
            item.record = std::move(made.record);
            addBehind(item, behind.config->behind, next);
        }
    }
}

}  // namespace dtl::enip
