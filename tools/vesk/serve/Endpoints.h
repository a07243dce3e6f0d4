// The endpoints of vesk serve's API, each over the same functions as the vesk command of its
// name. `path` is a browse path as vesk takes it, already checked for length.
#pragma once

#include <string>

#include "HttpServer.h"

namespace vesk::serve {

HttpResponse aboutEndpoint();
HttpResponse browseEndpoint(const std::string& path);
HttpResponse identityEndpoint(const std::string& path);
HttpResponse componentsEndpoint(const std::string& path);
HttpResponse linksEndpoint(const std::string& path);
HttpResponse cipPathEndpoint(const std::string& path);

// The inventory as server-sent events (start, row and progress as each device is read, then
// end or failed), and whole as JSON or CSV.
HttpResponse inventoryEventsEndpoint(const std::string& path);
HttpResponse inventoryJsonEndpoint(const std::string& path);
HttpResponse inventoryCsvEndpoint(const std::string& path);

// The tree below `path` drawn by Graphviz, as SVG; 501 in a build without it.
HttpResponse topologyEndpoint(const std::string& path);
// Whether this build draws the topology.
bool topologyInBuild();

}  // namespace vesk::serve
