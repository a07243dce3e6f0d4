#include "Inventory.h"

#include "Parallel.h"
#include "Progress.h"

namespace vesk {

namespace {

DeviceReading readDevice(VeskWrapper::BrowseProvider& provider, const std::u16string& path) {
    DeviceReading reading;
    reading.identity = provider.GetAllProperties(path, 1, reading.identityResult);
    // An empty bag with result 0 comes only from a provider that is not initialised.
    if (reading.identity.empty() && reading.identityResult == DTL_SUCCESS) {
        reading.identityResult = DTL_E_NOT_INITIALIZED;
    }
    reading.components = provider.NumberOfSubComponents(path);
    reading.twoActiveLinks = provider.HasAtLeastTwoActiveEthernetPorts(path, reading.linksResult);
    return reading;
}

}  // namespace

std::vector<DeviceReading> readDevices(VeskWrapper::BrowseProvider& provider,
                                       const std::vector<std::u16string>& paths, unsigned jobs,
                                       Progress& progress) {
    std::vector<DeviceReading> readings(paths.size());
    parallelFor(
        paths.size(), jobs, [&](std::size_t i) { readings[i] = readDevice(provider, paths[i]); },
        [&](std::size_t done) {
            progress.show("reading devices: " + std::to_string(done) + "/" +
                          std::to_string(paths.size()));
        });
    progress.clear();
    return readings;
}

}  // namespace vesk
