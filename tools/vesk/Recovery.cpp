/*
 * Reads the host status through the library's recovery, with the status itself as result code.
 */
#include "Recovery.h"

#include "Host.h"

namespace vesk {

std::uint32_t checkedHostStatus(VeskWrapper::BrowseProvider& provider) {
    return recovered(
        provider, [&] { return hostStatus(provider); },
        [](std::uint32_t result) { return result; });
}

}  // namespace vesk
