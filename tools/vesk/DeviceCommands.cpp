// vesk identity, components, links: the CIP queries of one device.
#include <iostream>

#include "Commands.h"
#include "Host.h"
#include "Inventory.h"
#include "Recovery.h"
#include "Table.h"
#include "Values.h"

namespace vesk {

using VeskWrapper::BrowseProvider;
using VeskWrapper::FromUtf8;

int runIdentity(const std::string& path, int component, bool json) {
    auto& provider = BrowseProvider::Instance();
    if (const std::uint32_t status = checkedHostStatus(provider); status != DTL_SUCCESS) {
        return fail("cannot read " + quoted(path), status);
    }
    struct Reading {
        VeskWrapper::PropertyBag bag;
        std::uint32_t result = 0;
        VeskWrapper::ProductNameBytes productName;
    };
    const auto [bag, result, productName] = recovered(
        provider,
        [&] {
            Reading reading;
            reading.bag = provider.GetAllProperties(FromUtf8(path), component, reading.result,
                                                    reading.productName);
            return reading;
        },
        [](const Reading& reading) { return reading.result; });
    if (result != DTL_SUCCESS || bag.empty()) {
        // An empty bag with result 0 comes only from a provider that is not initialised.
        return failAt("cannot read the identity of " + quoted(path), path,
                      result != DTL_SUCCESS ? result : std::uint32_t{DTL_E_NOT_INITIALIZED});
    }
    if (json) {
        std::cout << jsonText(Json{
            {"path", path}, {"component", component}, {"properties", typedBag(bag, productName)}});
        return kExitOk;
    }
    Table table({"PROPERTY", "TYPE", "VALUE"});
    for (const auto& [key, value] : bag) {
        table.add({VeskWrapper::ToUtf8(key), typeName(value),
                   key == VeskWrapper::DeviceProperties::DisplayName
                       ? productNameText(bag, productName)
                       : valueText(value)});
    }
    std::cout << table.render();
    return kExitOk;
}

int runComponents(const std::string& path, bool json) {
    auto& provider = BrowseProvider::Instance();
    if (const std::uint32_t status = checkedHostStatus(provider); status != DTL_SUCCESS) {
        return fail("cannot read " + quoted(path), status);
    }
    std::uint32_t result = 0;
    const std::int32_t count = recovered(
        provider, [&] { return provider.NumberOfSubComponents(FromUtf8(path), result); },
        [&](std::int32_t) { return result; });
    if (result != DTL_SUCCESS) {
        return failAt("cannot read the components of " + quoted(path), path, result);
    }
    if (json) {
        std::cout << jsonText(Json{{"path", path}, {"components", count}});
    } else {
        std::cout << count << '\n';
    }
    return kExitOk;
}

int runLinks(const std::string& path, bool json) {
    auto& provider = BrowseProvider::Instance();
    if (const std::uint32_t status = checkedHostStatus(provider); status != DTL_SUCCESS) {
        return fail("cannot read " + quoted(path), status);
    }
    std::uint32_t result = 0;
    std::uint32_t linksResult = 0;
    const bool two = recovered(
        provider,
        [&] {
            result = 0;
            return provider.HasAtLeastTwoActiveEthernetPorts(FromUtf8(path), result, linksResult);
        },
        [&](bool) { return linksResult; });
    if (result != DTL_SUCCESS) {
        return failAt("cannot address " + quoted(path), path, result);
    }
    if (linksUnread(linksResult)) {
        return fail("cannot read the Ethernet links of " + quoted(path), linksResult);
    }
    if (json) {
        std::cout << jsonText(Json{{"path", path}, {"twoActiveEthernetLinks", two}});
    } else {
        std::cout << (two ? "yes" : "no") << '\n';
    }
    return kExitOk;
}

}  // namespace vesk
