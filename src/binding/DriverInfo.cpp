#include "VeskWrapper/DriverInfo.h"

#include <cstring>
#include <string_view>

#include "platform/CodePage.h"

namespace VeskWrapper {
namespace {

// The bytes of a fixed-size text field up to its first zero byte, never beyond the field.
template <std::size_t N>
std::u16string fieldText(const char (&field)[N]) {
    const void* zero = std::memchr(field, '\0', N);
    const std::size_t length = zero ? static_cast<const char*>(zero) - field : N;
    return platform::FromThreadAnsi(std::string_view(field, length)).value_or(std::u16string());
}

}  // namespace

DriverInfo::DriverInfo(dtldriver_ex driver) {
    try {
        Type = driver.type;
        MfgMask = driver.mfgMask;
        NetworkType = driver.networkType;
        DriverID = driver.driverId;
        ServerName = fieldText(driver.serverName);
        DriverName = fieldText(driver.driverName);
        DriverAlias = fieldText(driver.driverAlias);
    } catch (...) {
        // The record keeps what was set before the failure.
    }
}

}  // namespace VeskWrapper
