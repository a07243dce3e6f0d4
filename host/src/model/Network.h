// A network of CIP devices as a network description defines it: devices with their objects,
// the ports that join them through backplanes and Ethernet networks, and the behaviours that
// tests script. Built once by the description loader and read-only afterwards, so any number
// of threads may use it at once. Knows no transport.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/Cip.h"

namespace dtl::model {

struct CipError {
    uint8_t generalStatus = 0;
    std::vector<uint16_t> extendedStatus;
};

// How a device answers: its timing, and optionally a fixed CIP error instead of the answer.
struct Behaviour {
    Timing timing;
    std::optional<CipError> error;
};

// A behaviour for one request (service and request path) that a device answers itself, and
// optionally the data of a success reply that stands in for the device's own answer: one cut
// short, or with bytes that a description's text cannot carry.
struct RequestRule {
    uint8_t service = 0;
    std::vector<uint8_t> path;
    Behaviour behaviour;
    std::optional<std::vector<uint8_t>> reply;
};

// How a browse node answers children calls: the time a scan of it takes, and statuses that the
// first calls answer instead of the children (0 in the list: answer normally).
struct BrowseScript {
    uint32_t scanMs = 0;
    std::vector<int32_t> childrenStatuses;
};

// A driver carrying the network restarts after that many calls: later calls answer "not
// initialised" until the library is initialised again. Once per process unless repeat is set.
struct RestartScript {
    uint32_t afterCalls = 0;
    bool repeat = false;
};

struct Revision {
    uint8_t major = 0;
    uint8_t minor = 0;
};

struct Identity {
    uint16_t vendorId = 0;
    uint16_t deviceType = 0;
    uint16_t productCode = 0;
    Revision revision;
    uint16_t status = 0;
    uint32_t serialNumber = 0;
    std::string productName;
    std::optional<uint32_t> indication;        // attribute 100
    std::optional<Revision> hardwareRevision;  // attribute 101
    std::optional<uint32_t> subMinorRevision;  // attribute 102
};

struct EthernetLink {
    uint32_t speedMbps = 100;
    uint32_t flags = 0;
    std::array<uint8_t, 6> mac{};
};

struct TcpIpInterface {
    uint32_t status = 1;
    uint32_t configCapability = 0;
    uint32_t configControl = 0;
    uint32_t ip = 0;  // addresses as host-order numbers
    uint32_t mask = 0;
    uint32_t gateway = 0;
    uint32_t nameServer = 0;
    uint32_t nameServer2 = 0;
    std::string domainName;
    std::string hostName;
};

struct Security {
    uint8_t state = 0;
};

// Transport faults of a device of the root network, applied by the device simulator to its
// EtherNet/IP replies. A transport matter: the SIM driver, which has no transport, ignores them.
struct WireFaults {
    bool garbageReply = false;        // SendRRData answered with random bytes, not a frame
    bool truncatedReply = false;      // the first half of a SendRRData reply, connection kept open
    bool closeMidReply = false;       // part of a SendRRData reply, then the connection is closed
    bool wrongSessionHandle = false;  // SendRRData replies carry the session handle + 1
    bool refuseSession = false;       // RegisterSession answered 0x0069 and the connection closed
    uint32_t restartAfterRequests = 0;  // 0: never; else restarts after that many SendRRData
    uint32_t restartPauseMs = 500;      // how long a restart keeps the device away
    uint32_t slowBytesMs = 0;           // 0: at once; else one byte of a reply per that many ms
};

struct Device;
struct Link;

// Port types of the Port object (class 0xF4, attribute 1).
namespace portType {
inline constexpr uint16_t kBackplane = 1;
inline constexpr uint16_t kEthernetIp = 4;
inline constexpr uint16_t kNotConfigured = 0xFFFF;
}  // namespace portType

struct Port {
    uint8_t number = 0;
    std::string label;
    const Link* link = nullptr;  // what the port leads to; null when nothing is attached
    bool incoming = false;       // the port through which the device is reached
    BrowseScript browse;
    // The device's own position on the link: the port segment of its slot or address there;
    // empty when the description places the device nowhere on it.
    std::vector<uint8_t> nodeAddress;
    // The TCP/IP Interface instance of a port on a network (1 is the first); 0 for none.
    uint16_t tcpIpInstance = 0;

    // Backplane, EtherNet/IP, or not configured when nothing is attached.
    uint16_t type() const;
};

// One device at its position on a link: a slot of a backplane or an address on a network.
struct Member {
    const Device* device = nullptr;
    uint8_t slot = 0;
    std::string address;
};

// A chassis backplane or an Ethernet network.
struct Link {
    enum class Kind { Backplane, Network };
    Kind kind = Kind::Network;
    uint32_t slotCount = 0;       // backplane only
    std::vector<Member> members;  // backplane: by slot; network: in description order
    std::unordered_map<std::string, size_t> byAddress;  // network: index into members

    const Member* findSlot(uint8_t slot) const;
    const Member* findAddress(const std::string& address) const;
};

struct Device {
    std::string name;  // display name; the product name when the description gives none
    std::string catalog;
    std::string icon;
    std::vector<Identity> identities;  // instance i + 1 at index i; never empty
    std::vector<EthernetLink> ethernetLinks;
    // TCP/IP Interface instances (i + 1 at index i): one per port on a network, that of the
    // incoming port first; a module's may also stand alone, belonging to no port.
    std::vector<TcpIpInterface> tcpIp;
    std::optional<Security> security;
    std::vector<Port> ports;  // the incoming port first
    Behaviour behaviour;
    std::vector<RequestRule> requests;
    BrowseScript browse;
    std::vector<uint8_t> route;  // port segments from the root network's originator to here
    // Device simulator only, and only for devices of the root network: the 127/8 address it is
    // served on instead of the one made from its address (host order), and its faults.
    std::optional<uint32_t> loopback;
    WireFaults faults;

    const Port& incomingPort() const { return ports.front(); }
    const Port* findPort(uint8_t number) const;
    // A device routes when a port other than its incoming one leads somewhere.
    bool routes() const;

    // The device's Message Router: answers a request addressed to this device. The forms
    // with `out` reuse its buffers, so that a caller answering request after request into one
    // Answer allocates nothing once they have grown.
    Answer answer(const Request& request) const;
    void answer(const Request& request, Answer& out) const;
    // Unconnected Send semantics: forwards the request along `path` (port segments), or
    // answers it here when the path is empty.
    Answer forward(std::span<const uint8_t> path, const Request& request) const;
    void forward(std::span<const uint8_t> path, const Request& request, Answer& out) const;
};

struct Network {
    std::string name;
    std::vector<std::unique_ptr<Device>> devices;  // every device, in description order
    std::vector<std::unique_ptr<Link>> links;
    const Link* root = nullptr;  // the network the originator is attached to
    BrowseScript browse;
    std::optional<RestartScript> restart;

    // Sends a request from the originator along `route`: its first segment (port 2, an
    // address) picks a device of the root network, which forwards the rest. Empty when the
    // first segment reaches no device.
    std::optional<Answer> deliver(std::span<const uint8_t> route, const Request& request) const;
    // The device of the root network that the first segment of `route` picks, and the bytes
    // that segment takes; null when it picks none. What deliver() does first, for a caller
    // that sends many requests along one route.
    const Device* entry(std::span<const uint8_t> route, size_t& segmentBytes) const;
};

// The port through which an originator reaches the devices of the root network.
inline constexpr uint8_t kOriginatorPort = 2;
// The longest route an address record can hold.
inline constexpr size_t kMaxRouteBytes = 140;

}  // namespace dtl::model
