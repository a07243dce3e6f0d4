// Routes from browse path texts: the port labels of a device ("Backplane", "A", "B", or a port
// number), the hops "<port label>\<slot or IPv4 address>" through devices, and the route of a
// whole browse path of an ENIP driver. Syntactic only: no node has to exist.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dtl::enip {

// The CIP port a label names: "Backplane" 1, "A" 2, "B" 3, a decimal number 1 to 14.
std::optional<uint8_t> portNumber(std::string_view label);

// Appends the port segment out of `port` to `link`: a slot number (0 to 255, one byte) or an
// IPv4 address (extended link address). False, with `route` unchanged, for anything else.
bool appendHop(std::vector<uint8_t>& route, uint8_t port, std::string_view link);

// A port of a device named by its path relative to the device: hops, then the port's label.
struct PortPath {
    std::vector<uint8_t> route;  // the hops before the port, from the device
    uint8_t port = 0;
    std::vector<std::string> parts;  // the texts between the "\"
};
// "Backplane", "Backplane\4\A", ...; empty when a label or link does not read.
std::optional<PortPath> parsePortPath(std::string_view text);

// The port number of the port node at a browse path (after the "!"), where the tree has
// one: devices name their own ports.
using PortLookup = std::function<std::optional<uint8_t>(std::string_view path)>;

// The route of a browse path after the workstation's "!": "ENIP-1" gives an empty route,
// "ENIP-1\127.10.0.5" port 2 to that address, each further "\<label>\<link>" a hop, and a
// trailing port label the route of its device. A label is the port `portOf` finds for it,
// else a label of the convention. DTL_E_UNKNOWN_PATH for anything else, DTL_E_PATH_TOO_LONG
// for a route longer than an address record holds.
int32_t resolveBrowsePath(std::string_view driverName, std::string_view path,
                          std::vector<uint8_t>& route, const PortLookup& portOf = {});

}  // namespace dtl::enip
