#include "enip/OpenFileLimit.h"

#include <algorithm>

#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace dtl::enip {

uint32_t maxConnectionsWithin(uint64_t openFileLimit) {
    uint64_t reserved = std::max(kReservedDescriptors, openFileLimit / 4);
    if (openFileLimit <= reserved) {
        return 1;
    }
    return static_cast<uint32_t>(std::min<uint64_t>(openFileLimit - reserved, kMaxConnections));
}

uint32_t defaultMaxConnections() {
#ifdef _WIN32
    // Sockets are not counted against a limit of descriptors there; what runs short first is
    // the range of ephemeral ports (16,384 by default), which closed connections hold a while.
    return 4096;
#else
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return kMaxConnections;
    }
    return maxConnectionsWithin(limit.rlim_cur);
#endif
}

}  // namespace dtl::enip
