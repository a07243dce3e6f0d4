// Reading every device of a walked tree: identity, components and Ethernet links.
#pragma once

#include <cstdint>
#include <vector>

#include "VeskWrapper/BrowseProvider.h"

namespace vesk {

class Progress;

struct DeviceReading {
    VeskWrapper::PropertyBag identity;  // empty when identityResult is not 0
    std::uint32_t identityResult = 0;
    std::int32_t components = 0;  // the library answers 0 on failure
    bool twoActiveLinks = false;
    std::uint32_t linksResult = 0;  // set only when the device could not be addressed
};

// Reads the devices at these browse paths on up to `jobs` threads; readings in path order.
std::vector<DeviceReading> readDevices(VeskWrapper::BrowseProvider& provider,
                                       const std::vector<std::u16string>& paths, unsigned jobs,
                                       Progress& progress);

}  // namespace vesk
