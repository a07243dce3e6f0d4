// vesk scan: which addresses of some ranges answer as EtherNet/IP devices, printed as a
// configuration to keep.
#include <algorithm>
#include <iostream>

#include "CommandLineHosts.h"
#include "Commands.h"
#include "Host.h"
#include "HostList.h"
#include "NodeKinds.h"
#include "Recovery.h"
#include "Values.h"

namespace vesk {

using VeskWrapper::BrowseProvider;
using VeskWrapper::SNodeInfo;

int runScan(const HostOptions& options) {
    auto& provider = BrowseProvider::Instance();
    if (const std::uint32_t status = checkedHostStatus(provider); status != DTL_SUCCESS) {
        return fail("cannot scan", status);
    }
    // Listing the driver's devices runs its discovery: ListIdentity to every address.
    std::uint32_t result = 0;
    const auto devices = recovered(
        provider,
        [&] { return listChildren(provider, VeskWrapper::FromUtf8(kCommandLineDriver), result); },
        [&](const auto&) { return result; });
    if (result != DTL_SUCCESS) {
        return fail("cannot scan", result);
    }
    std::vector<std::uint32_t> answered;
    for (const SNodeInfo& device : devices) {
        if (const auto address = parseIpv4(utf8(device.Address)); isDevice(device) && address) {
            answered.push_back(*address);
        }
    }
    if (answered.empty()) {
        return fail("no device answered at the addresses scanned");
    }
    std::sort(answered.begin(), answered.end());
    std::vector<std::string> hosts;
    for (const std::uint32_t address : answered) {
        hosts.push_back(ipv4Text(address));
    }
    std::cout << configurationText(enipDriverEntry(hosts, options.port));
    return kExitOk;
}

}  // namespace vesk
