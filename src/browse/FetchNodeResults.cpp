// Host node arrays become records; the host's memory is released.
#include "VeskWrapper/SNodeInfo.h"
#include "browse/HostNodeArray.h"

namespace VeskWrapper {

std::vector<SNodeInfo> SNodeInfo::FetchNodeResults(_NodeInfo* ndInfo, std::uint32_t count) {
    // A count without an array would have us read through a null pointer: no records.
    const browse::HostNodeArray owned(ndInfo, ndInfo != nullptr ? count : 0);
    std::vector<SNodeInfo> result;
    if (ndInfo != nullptr) {
        result.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            result.emplace_back(ndInfo[i]);  // copied before its texts go
        }
    }
    return result;
}

}  // namespace VeskWrapper
