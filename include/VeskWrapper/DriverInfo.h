// One communication driver of the host library.
#pragma once

#include <cstdint>

#include "VeskWrapper/Text.h"
#include "dtl/dtl.h"

namespace VeskWrapper {

/// One communication driver of the host library, as BrowseProvider::GetDriverList() lists
/// it: a copy, which stays valid whatever happens to the host library afterwards.
class DriverInfo {
public:
    /// The kind of driver: `DTL_DRIVER_TYPE_SIM` (1, a simulated network in the host
    /// library) or `DTL_DRIVER_TYPE_ENIP` (2, EtherNet/IP over TCP and UDP).
    std::uint16_t Type = 0;
    /// The host library's manufacturer mask of the driver, as it reports it (0 from ours).
    std::uint16_t MfgMask = 0;
    /// The network the driver is on: `DTL_NETWORK_TYPE_ETHERNET_IP` (2) for both kinds.
    std::uint16_t NetworkType = 0;
    /// The driver's number in the host library, unique among its drivers (ours: 1, 2, ... in
    /// the order of its configuration).
    std::uint16_t DriverID = 0;
    /// The machine that serves the driver (the workstation: the first part of a browse path).
    OptionalText ServerName;
    /// The driver's name, the second part of a browse path ("SIM-1" in `VM!SIM-1\10.10.0.5`).
    OptionalText DriverName;
    /// A name for people, from the host library's configuration; may be empty.
    OptionalText DriverAlias;

    /// An empty record.
    DriverInfo() = default;
    /// Copies the host library's record (texts in the calling thread's code page, converted to
    /// UTF-16; a text that does not convert is empty); keeps no reference to it.
    explicit DriverInfo(dtldriver_ex driver);
};

}  // namespace VeskWrapper
