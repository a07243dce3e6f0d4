// How many connections an ENIP driver keeps open when its configuration does not say: as many
// as the process's limit of open files allows, less room for everything else the process has
// open (its files, pipes, the discovery's socket, other drivers).
#pragma once

#include <cstdint>

namespace dtl::enip {

// The most a configuration may ask for: one per address a driver may dial.
inline constexpr uint32_t kMaxConnections = 65536;

// The limit less a quarter of it, and less at least kReservedDescriptors; at least 1.
inline constexpr uint64_t kReservedDescriptors = 32;
uint32_t maxConnectionsWithin(uint64_t openFileLimit);

// maxConnectionsWithin() of this process's current (soft) limit.
uint32_t defaultMaxConnections();

}  // namespace dtl::enip
