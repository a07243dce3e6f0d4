// Result codes of the library and of the host library, in words.
#pragma once

#include <cstdint>
#include <string>

namespace vesk {

// "34 (unknown path: ...)", "0x405 (CIP general status 0x05: path destination unknown)".
std::string describeResult(std::uint32_t code);
// The code's name: "DTL_E_UNKNOWN_PATH", "NoCompletionResult", "CIP general status 0x05".
std::string resultName(std::uint32_t code);
// The code alone, as describeResult writes it: "34", "0x405", "0x2FFFF".
std::string resultCode(std::uint32_t code);

}  // namespace vesk
