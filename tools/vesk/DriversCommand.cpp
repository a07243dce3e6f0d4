// vesk drivers: the host library's communication drivers.
#include <iostream>

#include "Commands.h"
#include "Host.h"
#include "Recovery.h"
#include "Table.h"
#include "Values.h"

namespace vesk {

// The driver list comes without a result code, which is why `noResult` is passed and why the host
// check must come first: without it, a library that does not answer could not be reported with its
// code.
int runDrivers(bool json) {
    auto& provider = VeskWrapper::BrowseProvider::Instance();
    if (const std::uint32_t status = checkedHostStatus(provider); status != DTL_SUCCESS) {
        return fail("cannot list the drivers", status);
    }
    const auto drivers = recovered(
        provider, [&] { return provider.GetDriverList(); }, noResult);
    if (json) {
        // Made an array from the start, so that no drivers at all print as [] and not as null.
        Json list = Json::array();
        for (const auto& driver : drivers) {
            list.push_back({{"driverName", utf8(driver.DriverName)},
                            {"driverAlias", utf8(driver.DriverAlias)},
                            {"serverName", utf8(driver.ServerName)},
                            {"type", driver.Type},
                            {"networkType", driver.NetworkType},
                            {"driverId", driver.DriverID},
                            {"mfgMask", driver.MfgMask}});
        }
        std::cout << jsonText(Json{{"drivers", list}});
        return kExitOk;
    }
    Table table({"DRIVER", "ALIAS", "SERVER", "TYPE", "NETWORK", "ID", "MFG MASK"});
    // Columns count from 0, so 3 to 6 are TYPE, NETWORK, ID and MFG MASK, the numeric ones. Adding
    // or moving a header means changing these bounds and the order of the cells below.
    for (std::size_t c = 3; c <= 6; ++c) {
        table.alignRight(c);
    }
    for (const auto& driver : drivers) {
        table.add({utf8(driver.DriverName), utf8(driver.DriverAlias), utf8(driver.ServerName),
                   std::to_string(driver.Type), std::to_string(driver.NetworkType),
                   std::to_string(driver.DriverID), std::to_string(driver.MfgMask)});
    }
    std::cout << table.render();
    return kExitOk;
}

}  // namespace vesk
