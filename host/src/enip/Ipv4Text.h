// Dotted IPv4 text of a host-order address; model::parseIpv4 reads it back.
#pragma once

#include <cstdint>
#include <string>

namespace dtl::enip {

inline std::string ipv4Text(uint32_t address) {
    return std::to_string(address >> 24) + "." + std::to_string(address >> 16 & 0xFF) + "." +
           std::to_string(address >> 8 & 0xFF) + "." + std::to_string(address & 0xFF);
}

}  // namespace dtl::enip
