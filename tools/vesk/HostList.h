// Hosts named on the command line for the ENIP driver: dotted IPv4 addresses and CIDR ranges,
// checked as strictly as the driver checks its configuration, so that a mistake is a usage
// error naming the text rather than a configuration the host library refuses.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk {

// The driver's bound on the addresses of one driver's hosts together.
inline constexpr std::uint64_t kMaxHostAddresses = 65536;

struct HostRange {
    std::uint32_t first = 0;  // IPv4, host order
    std::uint32_t last = 0;   // == first for one address
};

// "a.b.c.d": four parts 0 to 255, no leading zeros.
std::optional<std::uint32_t> parseIpv4(std::string_view text);
std::string ipv4Text(std::uint32_t address);

// "a.b.c.d" or "a.b.c.d/N" with N from 16 to 32 and no address bits set below the
// prefix; why not, otherwise.
std::optional<HostRange> parseHostRange(std::string_view text, std::string& fault);

// Every text a host or range, at most kMaxHostAddresses addresses together; the first fault
// names its text.
bool checkHosts(const std::vector<std::string>& texts, std::string& fault);

}  // namespace vesk
