// The configuration of one ENIP driver: the hosts it may dial (addresses and CIDR ranges, with
// the devices configured behind their ports), the broadcast address of its discovery, the TCP
// and UDP port, the discovery window, and how many connections it keeps open at most.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/JsonReader.h"

namespace dtl::enip {

// At most this many addresses in all the hosts of one driver together.
inline constexpr uint64_t kMaxHostAddresses = 65536;
inline constexpr uint32_t kMinDiscoveryMs = 10;
inline constexpr uint32_t kMaxDiscoveryMs = 60000;
inline constexpr uint32_t kMaxRequestTimeoutMs = 60000;
// The networks behind bridges that a scan covers: a /24 by default, at most a /16.
inline constexpr uint32_t kDefaultBridgeScanPrefix = 24;
inline constexpr uint32_t kLargestBridgeScanPrefix = 16;
inline constexpr uint32_t kSmallestBridgeScanPrefix = 30;

struct BehindPort;

// A device reached only through another one (by Unconnected Send), never dialled.
struct BehindDevice {
    uint32_t address = 0;  // IPv4, host order
    std::vector<BehindPort> behind;
};

// A network port of a device, named by its browse path relative to that device
// ("Backplane\4\A": out of port "Backplane" to slot 4, then port "A" of that module), and the
// devices configured on it.
struct BehindPort {
    std::string key;
    std::vector<BehindDevice> devices;
};

// A configured host: one address (which may carry devices behind its ports) or a range.
struct HostEntry {
    uint32_t first = 0;  // IPv4, host order
    uint32_t last = 0;   // == first for a single address
    std::vector<BehindPort> behind;
    bool bridgeScan = true;  // false: the networks behind its bridges are not scanned
};

struct EnipDriverConfig {
    std::vector<HostEntry> hosts;
    std::optional<uint32_t> broadcast;
    uint16_t port = 44818;
    uint32_t discoveryMs = 1000;
    std::optional<uint32_t> maxConnections;  // unset: from the limit of open files
    // The longest a request may wait for its reply, whatever time-out its caller gives it:
    // lets a caller whose time-outs are fixed give up on silent devices sooner.
    std::optional<uint32_t> requestTimeoutMs;
    bool bridgeScan = true;
    uint32_t bridgeScanPrefix = kDefaultBridgeScanPrefix;
};

// Reads the ENIP fields of one driver entry of the configuration JSON: "hosts", "broadcast",
// "port", "discoveryMs", "maxConnections", "requestTimeoutMs", "bridgeScan",
// "bridgeScanPrefix" (the caller has checked the entry's keys and read name/type/alias).
// Reports problems through JsonValue::fail, naming the field.
EnipDriverConfig readEnipDriverConfig(const model::JsonValue& entry);

}  // namespace dtl::enip
