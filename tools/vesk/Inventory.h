// Reading every device of a walked tree: identity, components and Ethernet links.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "VeskWrapper/BrowseProvider.h"

namespace vesk {

class Progress;

struct DeviceReading {
    VeskWrapper::PropertyBag identity;  // empty when identityResult is not 0
    std::uint32_t identityResult = 0;
    VeskWrapper::ProductNameBytes productName;
    std::int32_t components = 0;  // the library answers 0 on failure
    std::uint32_t componentsResult = 0;
    bool twoActiveLinks = false;
    std::uint32_t linksResult = 0;  // why the device's number of links is not known; 0: it is
};

// Whether the Ethernet links answer is no reading of the device: its number of links is not
// known, and the device did not say that it has no Ethernet Link object (0x405, 0x416). The
// refusals that the library counts as two links up (0x40F, 0x41F) are its answer.
bool linksUnread(std::uint32_t linksResult);

// Receives the reading of paths[index].
using ReadingSink = std::function<void(std::size_t index, DeviceReading&& reading)>;

// What is written of one device, made from its reading on the thread that read it, so that
// rows are made as the readings are, several at once, and only their writing takes turns.
struct DeviceRow {
    std::string text;
    bool kept = true;  // false: left out (by a filter); `text` is not written
    bool readingFailed = false;
};
using RowMaker = std::function<DeviceRow(std::size_t index, DeviceReading&& reading)>;
using RowSink = std::function<void(std::size_t index, DeviceRow&& row)>;

// Reads the devices at these browse paths on up to `jobs` threads, each reading done again
// when a reset of the host library may have spoiled it. Each reading goes to `sink` in path
// order as soon as it and those before it are done: only readings that wait for an earlier
// one are held. One thread at a time calls the sink (not always the calling one); the
// progress line is taken away while it writes.
void readDevices(VeskWrapper::BrowseProvider& provider, const std::vector<std::u16string>& paths,
                 unsigned jobs, Progress& progress, const ReadingSink& sink);
// The same, each reading made into its row by `makeRow` first, on the reading's thread; the
// rows go to `sink` in path order.
void readDevices(VeskWrapper::BrowseProvider& provider, const std::vector<std::u16string>& paths,
                 unsigned jobs, Progress& progress, const RowMaker& makeRow, const RowSink& sink);

}  // namespace vesk
