/*
 * Reads one driver entry into an EnipDriverConfig, in which an absent field keeps its default.
 * Each host is either a text (an address or a range) or an object with devices behind its ports;
 * behindPorts() and behindDevice() then call each other down the nesting, carrying the route bytes
 * so far so that each device's full route can be measured. The code relies on fail() not
 * returning: what follows a failed check uses the value as valid.
 */
#include "enip/EnipConfig.h"

#include <charconv>
#include <set>

#include "dtl/dtl.h"
#include "enip/OpenFileLimit.h"
#include "enip/RouteText.h"
#include "model/Description.h"
#include "model/Epath.h"

namespace dtl::enip {
namespace {

constexpr uint32_t kMinPrefix = 16;
constexpr uint32_t kMaxPrefix = 32;
constexpr size_t kMaxAddressText = 15;
constexpr size_t kMaxRangeText = 18;
constexpr size_t kMaxPortPathText = 256;
// The port that a host's own route starts from; the driver dials only routes whose first hop
// leaves by this port.
constexpr uint8_t kEthernetPort = 2;

uint32_t ipv4(const model::JsonValue& v) {
    auto address = model::parseIpv4(v.text(kMaxAddressText));
    if (!address) {
        v.fail("expected a dotted IPv4 address");
    }
    return *address;
}

// "a.b.c.d" or "a.b.c.d/N" with N from 16 to 32 and no host bits set.
HostEntry addressOrRange(const model::JsonValue& v) {
    std::string text = v.text(kMaxRangeText);
    size_t slash = text.find('/');
    // Without a slash, substr() takes the whole text.
    auto address = model::parseIpv4(std::string_view(text).substr(0, slash));
    if (!address) {
        v.fail("expected a dotted IPv4 address or a range such as \"127.10.0.0/24\"");
    }
    if (slash == std::string::npos) {
        return {*address, *address, {}};
    }
    uint32_t prefix = 0;
    const char* begin = text.data() + slash + 1;
    const char* end = text.data() + text.size();
    auto [last, error] = std::from_chars(begin, end, prefix);
    if (begin == end || last != end || error != std::errc() || prefix < kMinPrefix ||
        prefix > kMaxPrefix) {
        v.fail("expected a range prefix from /16 to /32");
    }
    uint32_t hostBits = prefix == 32 ? 0 : (uint32_t{1} << (32 - prefix)) - 1;
    if ((*address & hostBits) != 0) {
        v.fail("the range's address has bits set below its prefix");
    }
    return {*address, *address | hostBits, {}};
}

// Declared ahead, since it and behindDevice() call each other.
std::vector<BehindPort> behindPorts(const model::JsonValue& v, const std::vector<uint8_t>& route);

// An object {"address", "behind"} rather than an address alone.
bool isDeviceObject(const model::JsonValue& v) {
    return v.find("address") || v.find("behind") || v.find("bridgeScan");
}

// A device behind a port: its address, or {"address", "behind"}. `portRoute` leads to the
// port's device; the device's own route must fit an address record.
BehindDevice behindDevice(const model::JsonValue& v, const std::vector<uint8_t>& portRoute,
                          uint8_t port) {
    bool isObject = isDeviceObject(v);
    if (isObject) {
        v.expectObject({"address", "behind"});
    }
    auto address = isObject ? v.at("address") : v;
    BehindDevice device;
    device.address = ipv4(address);
    // A copy, so that each device on the port starts from the same route to it.
    std::vector<uint8_t> route = portRoute;
    appendHop(route, port, address.text(kMaxAddressText));
    if (route.size() > DTL_DTSA_MAX_ROUTE) {
        address.fail("the route to this device is longer than 140 bytes");
    }
    if (auto behind = isObject ? v.find("behind") : std::nullopt) {
        // Goes on from this device's route, so a deeper device is held to the limit with its whole
        // way from the host.
        device.behind = behindPorts(*behind, route);
    }
    return device;
}

// {"<port path>": [devices], ...} of the device that `route` leads to.
std::vector<BehindPort> behindPorts(const model::JsonValue& v, const std::vector<uint8_t>& route) {
    std::vector<BehindPort> ports;
    for (const auto& key : v.keys()) {
        auto value = v.at(key.c_str());
        // The length is checked first, so that an overlong key is not parsed at all.
        auto path = key.size() <= kMaxPortPathText ? parsePortPath(key) : std::nullopt;
        if (!path) {
            value.fail(
                "expected a port path: a port label (\"Backplane\", \"A\", \"B\" or a port "
                "number 1 to 14), then pairs of a slot or an address and a port label");
        }
        std::vector<uint8_t> portRoute = route;
        // The key's hops lead to the module that owns the last port; that port itself is kept
        // apart in path->port, as each device adds it with its own address. The key is stored as
        // written.
        portRoute.insert(portRoute.end(), path->route.begin(), path->route.end());
        BehindPort port{key, {}};
        for (const auto& item : value.array()) {
            port.devices.push_back(behindDevice(item, portRoute, path->port));
        }
        ports.push_back(std::move(port));
    }
    return ports;
}

HostEntry hostObject(const model::JsonValue& v) {
    v.expectObject({"address", "behind", "bridgeScan"});
    auto address = v.at("address");
    HostEntry host;
    // A single address is a range of one, so hosts() counts both kinds alike.
    host.first = host.last = ipv4(address);
    if (auto behind = v.find("behind")) {
        std::vector<uint8_t> route;
        // The route starts with the hop to the host itself, as in the routes the driver is given
        // to send, so the length limit includes it.
        model::appendPortSegment(route, kEthernetPort, address.text(kMaxAddressText));
        host.behind = behindPorts(*behind, route);
    }
    if (auto scan = v.find("bridgeScan")) {
        host.bridgeScan = scan->boolean();
    }
    return host;
}

std::vector<HostEntry> hosts(const model::JsonValue& v) {
    std::vector<HostEntry> result;
    std::set<uint32_t> objects;
    uint64_t addresses = 0;
    for (const auto& item : v.array()) {
        bool isObject = isDeviceObject(item);
        HostEntry host = isObject ? hostObject(item) : addressOrRange(item);
        if (isObject && !objects.insert(host.first).second) {
            item.fail("this address is configured twice");
        }
        // Overlapping entries count each time. One /16 has 65536 addresses and uses up the limit,
        // so any further host then fails.
        addresses += uint64_t{host.last} - host.first + 1;
        if (addresses > kMaxHostAddresses) {
            item.fail("more than 65536 addresses in all the hosts together");
        }
        result.push_back(std::move(host));
    }
    return result;
}

}  // namespace

EnipDriverConfig readEnipDriverConfig(const model::JsonValue& entry) {
    EnipDriverConfig config;
    if (auto v = entry.find("hosts")) {
        config.hosts = hosts(*v);
    }
    if (auto v = entry.find("broadcast")) {
        config.broadcast = ipv4(*v);
    }
    if (auto v = entry.find("port")) {
        config.port = v->u16();
        if (config.port == 0) {
            v->fail("expected a number from 1 to 65535");
        }
    }
    if (auto v = entry.find("discoveryMs")) {
        // The upper bound goes to number(), which leaves the lower one to check here; the fields
        // below do the same.
        config.discoveryMs = v->number(kMaxDiscoveryMs);
        if (config.discoveryMs < kMinDiscoveryMs) {
            v->fail("expected a number from 10 to 60000");
        }
    }
    if (auto v = entry.find("maxConnections")) {
        config.maxConnections = v->number(kMaxConnections);
        if (*config.maxConnections == 0) {
            v->fail("expected a number from 1 to 65536");
        }
    }
    if (auto v = entry.find("requestTimeoutMs")) {
        config.requestTimeoutMs = v->number(kMaxRequestTimeoutMs);
        // The driver clamps each time-out between 1 and this value, and std::clamp is undefined
        // when its upper bound is below the lower.
        if (*config.requestTimeoutMs == 0) {
            v->fail("expected a number from 1 to 60000");
        }
    }
    if (auto v = entry.find("bridgeScan")) {
        config.bridgeScan = v->boolean();
    }
    if (auto v = entry.find("bridgeScanPrefix")) {
        // Smallest and largest refer to the network, not the number: the smallest network has the
        // longest prefix, 30, which is therefore the upper bound. So 24 passes, and 15 fails the
        // check below.
        config.bridgeScanPrefix = v->number(kSmallestBridgeScanPrefix);
        if (config.bridgeScanPrefix < kLargestBridgeScanPrefix) {
            v->fail("expected a prefix length from 16 to 30");
        }
    }
    return config;
}

}  // namespace dtl::enip
