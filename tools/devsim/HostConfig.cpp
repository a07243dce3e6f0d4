/*
 * Builds the configuration text from the served devices. For each one collectBehind() walks the
 * ports depth first and gathers the networks found into one flat object, and hostConfigJson() puts
 * these objects into the host list of a single driver.
 */
#include "HostConfig.h"

#include "model/Description.h"

#include <nlohmann/json.hpp>

namespace devsim {
namespace {

using Json = nlohmann::ordered_json;
using dtl::model::Device;
using dtl::model::Link;

// Every network reached through a port of `device` that is not its incoming one, at any depth,
// as browse path -> the addresses of its devices.
void collectBehind(const Device& device, const std::string& prefix, Json& behind) {
    // The incoming port is skipped because it leads back to where the walk came from; following it
    // would list networks on the near side again.
    for (const auto& port : device.ports) {
        if (port.incoming || port.link == nullptr) {
            continue;
        }
        std::string key = prefix.empty() ? port.label : prefix + "\\" + port.label;
        bool network = port.link->kind == Link::Kind::Network;
        Json addresses = Json::array();
        for (const auto& member : port.link->members) {
            if (member.device != &device && network) {
                addresses.push_back(member.address);
            }
        }
        // Stays empty for a link that is not a network, so a backplane gets no key of its own but
        // is still walked below.
        if (!addresses.empty()) {
            behind[key] = std::move(addresses);
        }
        for (const auto& member : port.link->members) {
            if (member.device != &device) {
                // From key "Backplane" a module in slot 4 gets the prefix "Backplane\4", and its
                // port A then the key "Backplane\4\A".
                collectBehind(*member.device,
                              key + "\\" + (network ? member.address : std::to_string(member.slot)),
                              behind);
            }
        }
    }
}

}  // namespace

std::string hostConfigJson(std::span<const ServedDevice> devices, uint16_t port) {
    Json hosts = Json::array();
    for (const auto& served : devices) {
        Json behind = Json::object();
        collectBehind(*served.device, "", behind);
        if (behind.empty()) {
            hosts.push_back(dtl::model::ipv4Text(served.loopback));
        } else {
            hosts.push_back(
                {{"address", dtl::model::ipv4Text(served.loopback)}, {"behind", behind}});
        }
    }
    Json driver = {{"name", "ENIP-1"},
                   {"type", "ENIP"},
                   {"port", port},
                   {"discoveryMs", kDiscoveryMs},
                   {"hosts", hosts}};
    // Json::array is spelled out because plain braces around one value can be taken as that value
    // itself instead of a list of one.
    Json config = {{"drivers", Json::array({driver})}};
    return config.dump(2) + "\n";
}

}  // namespace devsim
