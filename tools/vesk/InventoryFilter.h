// Which inventory rows are printed: those that pass every filter given. A device that could
// not be read has no vendor or type, so it passes a vendor or type filter only when none is
// given.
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
    bool errorsOnly = false;              // only devices that could not be read

    // `statusText` is the row's STATUS column.
    bool passes(const DeviceReading& reading, const std::string& statusText) const;
};

}  // namespace vesk
