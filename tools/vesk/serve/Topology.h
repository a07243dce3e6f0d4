// The topology drawing: the tree below a path as a Graphviz graph, devices coloured by their
// status and linked to their panel.
#pragma once

#include <optional>
#include <string>

#include "HttpServer.h"

namespace vesk::serve {

// Most nodes of the tree drawn (its ports counted): the layout's time grows faster than the
// graph, about a second at this size; a bigger tree is drawn a subtree at a time.
inline constexpr std::size_t kMaxDrawnNodes = 5000;

// "#device=" and the browse path, percent-encoded: all but unreserved characters as %HH.
std::string deviceLink(const std::string& path);

// The graph's DOT text of the tree below `path`: each device a link to its panel and of the
// class "status-ok", "status-fault" or "status-unknown". Else the error response: the tree
// cannot be walked (the library's failure), or has more than kMaxDrawnNodes nodes (400).
std::optional<HttpResponse> topologyDot(const std::string& path, std::string& dot);

}  // namespace vesk::serve
