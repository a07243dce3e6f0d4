// The host library configuration that reaches the served devices: one ENIP driver whose hosts
// are the devices' loopback addresses and, for each device with devices behind its ports, the
// addresses on each network it leads to, keyed by the browse path of that port relative to
// the device ("Backplane\4\A"). Backplane slots are not listed: the driver probes them.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "AddressMap.h"

namespace devsim {

inline constexpr uint32_t kDiscoveryMs = 1000;

// Indented JSON text, ending in a newline.
std::string hostConfigJson(std::span<const ServedDevice> devices, uint16_t port);

}  // namespace devsim
