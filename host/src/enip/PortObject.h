// What the driver reads of a device's Port object (class 0xF4) and of the TCP/IP Interface
// (class 0xF5) that an EtherNet/IP port names: each port's type, number, name and link, and
// the network (address and mask) of an interface.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace dtl::enip {

namespace portType {
inline constexpr uint16_t kBackplane = 1;
inline constexpr uint16_t kEthernetIp = 4;
}  // namespace portType

struct PortInfo {
    uint16_t instance = 0;
    uint16_t type = 0;
    uint16_t number = 0;
    uint16_t tcpIpInstance = 0;  // from the link object `20 F5 24 n`; 0 when it names none
    std::string name;
    std::optional<uint8_t> ownSlot;  // from the node address, on a backplane port
};

// Get_Attributes_All of a Port instance: type, number, link object, name, then the node
// address where the device has it. Empty when the fixed part does not fit.
std::optional<PortInfo> parsePortAttributes(uint16_t instance, std::span<const uint8_t> data);

// A UINT reply (class attributes 2 and 8).
std::optional<uint16_t> parseUint(std::span<const uint8_t> data);

// The labels of a device's port nodes, in the order of `ports`: the device's own name for a
// port where that names a node (1 to 64 printable characters without "\" or "!", no other
// port of the device named the same), else "Backplane" for port 1, "A" for 2, "B" for 3, or
// the port number, unless another port took that label already.
std::vector<std::string> portLabels(const std::vector<PortInfo>& ports);

struct InterfaceNetwork {
    uint32_t address = 0;  // host order
    uint32_t mask = 0;
    uint32_t prefixLength() const;
    bool contains(uint32_t other) const { return ((other ^ address) & mask) == 0; }
};

// TCP/IP Interface attribute 5 (address, mask, gateway, two name servers, domain name). Empty
// when it does not fit or the mask is not contiguous.
std::optional<InterfaceNetwork> parseInterfaceConfiguration(std::span<const uint8_t> data);

}  // namespace dtl::enip
