// Result codes as Python exceptions, with their names and meanings from the one status table.
#pragma once

#include <cstdint>
#include <string>

namespace veskpy {

// "DTL_E_UNKNOWN_PATH", "NoCompletionResult", "CIP general status 0x05".
std::string resultName(std::uint32_t code);
// The code's meaning in words, as vesk writes it.
std::string resultMeaning(std::uint32_t code);

// Raises veskwrapper.VeskError (or the subclass for the code) carrying code, name and meaning.
[[noreturn]] void raiseResult(std::uint32_t code);

}  // namespace veskpy
