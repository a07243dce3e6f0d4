#include "VeskWrapper/BrowseProvider.h"

namespace VeskWrapper {

// Placeholder until the asynchronous request lands: every request is refused.
bool BrowseProvider::doCipCall(dtsa_type*, std::int32_t, const std::uint8_t*, std::uint8_t*,
                               std::uint32_t*, std::uint32_t& error) {
    error = DTL_E_NOT_INITIALIZED;
    return false;
}

}  // namespace VeskWrapper
