// Which inventory rows are printed: those that pass every filter given. A device whose identity
// could not be read has no vendor or type, so it passes a vendor or type filter only when none
// is given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Inventory.h"

namespace vesk {

struct InventoryFilter {
    std::optional<std::uint32_t> vendor;  // the CIP vendor ID
    std::optional<std::uint32_t> type;    // the CIP device type
    std::string status;                   // a part of the STATUS column, in any case
    bool errorsOnly = false;              // only devices with an error in their row

    // `statusText` is the row's STATUS column.
    bool passes(const DeviceReading& reading, const std::string& statusText) const;
};

// Whether a reading has an error in its row: its identity, its number of components or its
// number of links could not be read.
bool readingFailed(const DeviceReading& reading);

}  // namespace vesk
