// vesk's operations are done again when a reset of the host library may have spoiled them:
// the library's own recovery (BrowseProvider::RunRecovered), under the names the commands use.
#pragma once

#include <cstdint>

#include "VeskWrapper/BrowseProvider.h"

namespace vesk {

// `operation()` through the library's recovery; `resultOf(outcome)` is its result code (0
// where it has none). Returns the last outcome.
template <typename Operation, typename ResultOf>
auto recovered(VeskWrapper::BrowseProvider& provider, Operation&& operation, ResultOf&& resultOf) {
    return provider.Recovered(std::forward<Operation>(operation), std::forward<ResultOf>(resultOf));
}

// The results that a reset gives.
inline bool resetResult(std::uint32_t result) {
    return VeskWrapper::BrowseProvider::IsResetResult(result);
}

// For operations whose outcome carries no result code.
inline constexpr auto noResult = [](const auto&) -> std::uint32_t { return 0; };

// hostStatus(), again when a reset spoiled it.
std::uint32_t checkedHostStatus(VeskWrapper::BrowseProvider& provider);

}  // namespace vesk
