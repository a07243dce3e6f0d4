// Finding paths in the browse tree for people: where an unknown path stops being known, and
// which node a route of CIP path text leads to.
#pragma once

#include <string>

#include "RouteReadable.h"
#include "VeskWrapper/BrowseProvider.h"

namespace vesk {

// For a path that the host library does not know (result 34): its nearest known part and
// what is there, e.g. `no node "Backplane\9" below "VM!SIM-1\10.10.0.5" (it has A, Backplane)`,
// with the form of a path where the mistake is in its form. Empty when every part of it is
// known.
std::string unknownPathHint(VeskWrapper::BrowseProvider& provider, const std::string& path);

// A browse path without its workstation part that starts with a driver's name
// ("SIM-1\10.10.0.5", or the name alone), which the host library takes as this workstation's,
// written whole ("VM!SIM-1\10.10.0.5"), so that it matches the paths the tree lists. Any
// other text as it is.
std::string wholePath(VeskWrapper::BrowseProvider& provider, const std::string& path);

struct RouteLookup {
    std::string path;     // the node the route leads to; empty when the tree has none
    std::string nearest;  // otherwise: how far the tree goes along the route, and what it lacks
};

// The node of the browse tree whose CIP path is `route`, found by following the route's hops
// down the tree: from the driver to a device, then out of a port to the next device, and so on.
RouteLookup lookupRoute(VeskWrapper::BrowseProvider& provider, const ReadRoute& route);

}  // namespace vesk
