// CIP path text read as a route: the driver, then each hop out of a port to a slot or an
// address ("port 2 10.10.0.5, port 1 slot 4, port 2 192.168.1.20").
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk {

struct RouteHop {
    unsigned port = 0;
    std::string link;      // a slot or link number in decimal, or the address text
    bool address = false;  // `link` is an address text (an extended link address)

    bool operator==(const RouteHop&) const = default;
};

struct ReadRoute {
    std::string driver;
    std::vector<RouteHop> hops;
    std::vector<unsigned> rest;  // bytes after the last port segment that are no port segment
};

// Whether `text` is CIP path text rather than a browse path: a "!" followed by a blank or
// nothing, as the host library tells the two apart.
bool isCipPathText(std::string_view text);

// The route of CIP path text; nothing, with the reason, when it is not a valid route.
std::optional<ReadRoute> readRoute(std::string_view cipPath, std::string& fault);

// "port 2 10.10.0.5, port 1 slot 4"; "no hops" for the driver itself.
std::string readableRoute(const ReadRoute& route);

}  // namespace vesk
