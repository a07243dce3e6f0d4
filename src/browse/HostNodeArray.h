// A node array handed over by the host library, owned until the end of a scope: each node's
// texts, then the array, are released on every way out, an exception included.
#pragma once

#include <cstdint>

#include "dtl/dtl.h"
#include "platform/HostMemory.h"

namespace VeskWrapper::browse {

class HostNodeArray {
public:
    HostNodeArray(_NodeInfo* nodes, std::uint32_t count) : nodes_(nodes), count_(count) {}
    ~HostNodeArray() {
        if (nodes_ == nullptr) {
            return;
        }
        for (std::uint32_t i = 0; i < count_; ++i) {
            const _NodeInfo& node = nodes_[i];
            platform::ReleaseHostMemory(node.hardwareId);
            platform::ReleaseHostMemory(node.displayName);
            platform::ReleaseHostMemory(node.portLabel);
            platform::ReleaseHostMemory(node.catalog);
            platform::ReleaseHostMemory(node.address);
            platform::ReleaseHostMemory(node.path);
            platform::ReleaseHostMemory(node.icon);
            platform::ReleaseHostMemory(node.privateAddress);
        }
        platform::ReleaseHostMemory(nodes_);
    }
    HostNodeArray(const HostNodeArray&) = delete;
    HostNodeArray& operator=(const HostNodeArray&) = delete;

private:
    _NodeInfo* nodes_;
    std::uint32_t count_;
};

}  // namespace VeskWrapper::browse
