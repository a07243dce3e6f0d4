// One communication driver of the host library.
#pragma once

#include <cstdint>

#include "VeskWrapper/Text.h"
#include "dtl/dtl.h"

namespace VeskWrapper {

class DriverInfo {
public:
    std::uint16_t Type = 0;
    std::uint16_t MfgMask = 0;
    std::uint16_t NetworkType = 0;
    std::uint16_t DriverID = 0;
    OptionalText ServerName;
    OptionalText DriverName;
    OptionalText DriverAlias;

    DriverInfo() = default;
    // Copies the record; keeps no reference to it.
    explicit DriverInfo(dtldriver_ex driver);
};

}  // namespace VeskWrapper
