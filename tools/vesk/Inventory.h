// Reading every device of a walked tree: identity, components and Ethernet links.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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

// Receives the reading of paths[index].
using ReadingSink = std::function<void(std::size_t index, DeviceReading&& reading)>;

// Reads the devices at these browse paths on up to `jobs` threads, each reading done again
// when a reset of the host library may have spoiled it. Each reading goes to `sink` in path
// order as soon as it and those before it are done: only readings that wait for an earlier
// one are held. One thread at a time calls the sink (not always the calling one); the
// progress line is taken away while it writes.
void readDevices(VeskWrapper::BrowseProvider& provider, const std::vector<std::u16string>& paths,
                 unsigned jobs, Progress& progress, const ReadingSink& sink);

}  // namespace vesk
