// One node of a browse tree as DTL_KELPO_GET_CHILDREN reports it, whatever driver owns it.
#pragma once

#include <cstdint>
#include <string>

namespace dtl::api {

struct NodeRecord {
    uint32_t type = 0;  // DTL_NODE_TYPE_*
    std::string path;   // the full browse path, workstation included
    std::string displayName;
    std::string address;
    std::string catalog;
    std::string hardwareId;
    std::string portLabel;
    std::string icon;
    uint32_t oid = 0;
    uint32_t serialNumber = 0;
    uint32_t flags = 0;  // DTL_NODE_*
};

}  // namespace dtl::api
