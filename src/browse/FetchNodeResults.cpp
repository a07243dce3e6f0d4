// Host node arrays become records; the host's memory is released.
#include "VeskWrapper/SNodeInfo.h"
#include "platform/HostMemory.h"

namespace VeskWrapper {

std::vector<SNodeInfo> SNodeInfo::FetchNodeResults(_NodeInfo* ndInfo, std::uint32_t count) {
    std::vector<SNodeInfo> result;
    // A count without an array would have us read through a null pointer: no records.
    if (ndInfo != nullptr) {
        result.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            const _NodeInfo& record = ndInfo[i];
            result.emplace_back(record);  // copied before its texts go
            platform::ReleaseHostMemory(record.hardwareId);
            platform::ReleaseHostMemory(record.displayName);
            platform::ReleaseHostMemory(record.portLabel);
            platform::ReleaseHostMemory(record.catalog);
            platform::ReleaseHostMemory(record.address);
            platform::ReleaseHostMemory(record.path);
            platform::ReleaseHostMemory(record.icon);
            platform::ReleaseHostMemory(record.privateAddress);
        }
        platform::ReleaseHostMemory(ndInfo);
    }
    return result;
}

}  // namespace VeskWrapper
