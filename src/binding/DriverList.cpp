// The host library's list of drivers.
#include <algorithm>

#include "binding/ProviderImpl.h"

namespace VeskWrapper {
namespace {

// The host library is not told the buffer's size; it writes at most DTL_MAX_DRIVERS records.
constexpr std::uint32_t kDriverBufferRecords = DTL_MAX_DRIVERS;
constexpr std::uint16_t kEntryTypeEx = DTL_DRIVER_ENTRY_TYPE_EX;
constexpr std::uint32_t kDriverListTimeout = 5000;

}  // namespace

std::vector<DriverInfo> BrowseProvider::GetDriverList() {
    const auto generation = impl->Initialized();
    if (generation == nullptr) {
        return {};
    }
    std::vector<dtldriver_ex> buffer(kDriverBufferRecords);
    std::uint32_t count = 0;
    const DTL_RETVAL typeStatus = generation->Unlocked(
        DTL_RETVAL{DTL_E_NOT_INITIALIZED}, [&](const binding::EntryPoints& dtl) {
            return dtl.dtlSetDriverListEntry(buffer.data(), kEntryTypeEx);
        });
    if (typeStatus != DTL_SUCCESS) {
        return {};
    }
    const DTL_RETVAL listStatus = generation->Unlocked(
        DTL_RETVAL{DTL_E_NOT_INITIALIZED}, [&](const binding::EntryPoints& dtl) {
            return dtl.dtlGetDriverList(buffer.data(), &count, kDriverListTimeout);
        });
    if (listStatus != DTL_SUCCESS) {
        return {};
    }
    // Whatever count the library reports, no record beyond the buffer is read.
    return binding::ProviderImpl::FetchDriversResults(buffer.data(),
                                                      std::min(count, kDriverBufferRecords));
}

std::vector<DriverInfo> binding::ProviderImpl::FetchDriversResults(const dtldriver_ex* drivers,
                                                                   std::uint32_t count) {
    std::vector<DriverInfo> result;
    result.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        result.emplace_back(drivers[i]);
    }
    return result;
}

}  // namespace VeskWrapper
