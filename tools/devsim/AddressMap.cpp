/*
 * Turns the members of the root network into a list of loopback addresses to serve them on, in one
 * pass in description order. The first address that lo cannot serve or that is already taken ends
 * the pass, and the result then holds a message and no devices.
 */
#include "AddressMap.h"

#include <unordered_map>

#include "model/Description.h"

namespace devsim {
namespace {

constexpr uint32_t kLoopbackNet = 0x7F000000;
constexpr uint32_t kLowBytes = 0x00FFFFFF;

std::string deviceText(const ServedDevice& served) {
    return served.address + " (" + served.device->name + ")";
}

}  // namespace

AddressMap mapAddresses(const dtl::model::Network& network) {
    AddressMap map;
    std::unordered_map<uint32_t, size_t> taken;
    for (const auto& member : network.root->members) {
        ServedDevice served{member.device, member.address, 0};
        if (member.device->loopback) {
            served.loopback = *member.device->loopback;
        } else {
            served.loopback = kLoopbackNet | (*dtl::model::parseIpv4(member.address) & kLowBytes);
        }
        // The network and broadcast addresses of 127/8 on lo take no listener.
        if ((served.loopback & kLowBytes) == 0 || (served.loopback & kLowBytes) == kLowBytes) {
            return {{},
                    "device " + deviceText(served) + " would be served on " +
                        dtl::model::ipv4Text(served.loopback) +
                        ", a broadcast address of lo: give it a \"loopback\" address"};
        }
        // The value is the index this device is about to get, so that a clash can name the earlier
        // holder.
        auto [at, added] = taken.emplace(served.loopback, map.devices.size());
        if (!added) {
            return {{},
                    "devices " + deviceText(map.devices[at->second]) + " and " +
                        deviceText(served) + " would both be served on " +
                        dtl::model::ipv4Text(served.loopback) +
                        ": give one a \"loopback\" address"};
        }
        map.devices.push_back(std::move(served));
    }
    return map;
}

}  // namespace devsim
