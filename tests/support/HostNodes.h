// Node arrays and address records as a host library hands them over (malloc'd).
#pragma once

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dtl/dtl.h"

namespace VeskWrapper::testing {

inline char* hostText(const char* text) {
    return text ? strdup(text) : nullptr;
}

// One node per path; every other text is derived from the path so that mix-ups show.
inline _NodeInfo* hostNodes(const std::vector<std::string>& paths) {
    auto* nodes =
        static_cast<_NodeInfo*>(std::calloc(paths.size() ? paths.size() : 1, sizeof(_NodeInfo)));
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const std::string& p = paths[i];
        nodes[i].type = static_cast<uint32_t>(i + 1);
        nodes[i].path = hostText(p.c_str());
        nodes[i].displayName = hostText(("display " + p).c_str());
        nodes[i].address = hostText(("address " + p).c_str());
        nodes[i].flags = DTL_NODE_HAS_CHILDREN;
    }
    return nodes;
}

// Releases a node array and its texts as a receiver must.
inline void releaseHostNodes(_NodeInfo* nodes, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        for (char* text :
             {nodes[i].hardwareId, nodes[i].catalog, nodes[i].portLabel, nodes[i].displayName,
              nodes[i].address, nodes[i].privateAddress, nodes[i].path, nodes[i].icon}) {
            std::free(text);
        }
    }
    std::free(nodes);
}

inline dtsa_type routeRecord(uint32_t kind, int32_t count, std::vector<uint8_t> bytes) {
    dtsa_type record{};
    record.kind = kind;
    record.routeByteCount = count;
    std::copy_n(bytes.begin(), std::min(bytes.size(), sizeof record.route), record.route);
    return record;
}

}  // namespace VeskWrapper::testing
