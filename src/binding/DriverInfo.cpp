#include "VeskWrapper/DriverInfo.h"

#include "text/HostText.h"

namespace VeskWrapper {

DriverInfo::DriverInfo(dtldriver_ex driver) {
    try {
        Type = driver.type;
        MfgMask = driver.mfgMask;
        NetworkType = driver.networkType;
        DriverID = driver.driverId;
        ServerName = text::FixedFieldText(driver.serverName);
        DriverName = text::FixedFieldText(driver.driverName);
        DriverAlias = text::FixedFieldText(driver.driverAlias);
    } catch (...) {
        // The record keeps what was set before the failure.
    }
}

}  // namespace VeskWrapper
