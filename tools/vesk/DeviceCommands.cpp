// vesk identity, components, links: the CIP queries of one device.
#include <iostream>

#include "Answers.h"
#include "Commands.h"
#include "Host.h"
#include "Inventory.h"
#include "Recovery.h"
#include "Table.h"
#include "Values.h"

namespace vesk {

using VeskWrapper::BrowseProvider;
using VeskWrapper::FromUtf8;

// Checks the host first, so a library that does not answer is reported as such and leaves
// `reading` untouched. After that `reading` is overwritten even when the device read fails, so
// callers may use it only when no failure comes back.
std::optional<Failure> readIdentity(const std::string& path, int component,
                                    IdentityReading& reading) {
    auto& provider = BrowseProvider::Instance();
    if (const std::uint32_t status = checkedHostStatus(provider); status != DTL_SUCCESS) {
        return failure("cannot read " + quoted(path), status);
    }
    reading = recovered(
        provider,
        [&] {
            // Each attempt fills a fresh reading, so a repeat after a reset carries nothing over
            // from the attempt before it.
            IdentityReading once;
            once.bag =
                provider.GetAllProperties(FromUtf8(path), component, once.result, once.productName);
            return once;
        },
        [](const IdentityReading& once) { return once.result; });
    if (reading.result != DTL_SUCCESS || reading.bag.empty()) {
        // An empty bag with result 0 comes only from a provider that is not initialised.
        return failureAt(
            "cannot read the identity of " + quoted(path), path,
            reading.result != DTL_SUCCESS ? reading.result : std::uint32_t{DTL_E_NOT_INITIALIZED});
    }
    return std::nullopt;
}

// Expects a reading that readIdentity accepted: the object has no field for the result code, so a
// failed reading would not show as one.
Json identityJson(const std::string& path, int component, const IdentityReading& reading) {
    return Json{{"path", path},
                {"component", component},
                {"properties", typedBag(reading.bag, reading.productName)}};
}

int runIdentity(const std::string& path, int component, bool json) {
    IdentityReading reading;
    if (const auto failed = readIdentity(path, component, reading)) {
        return report(*failed);
    }
    if (json) {
        std::cout << jsonText(identityJson(path, component, reading));
        return kExitOk;
    }
    Table table({"PROPERTY", "TYPE", "VALUE"});
    for (const auto& [key, value] : reading.bag) {
        // The display name is the one row not printed from its own value: its text is worked out
        // from the bag together with the product name bytes.
        table.add({VeskWrapper::ToUtf8(key), typeName(value),
                   key == VeskWrapper::DeviceProperties::DisplayName
                       ? productNameText(reading.bag, reading.productName)
                       : valueText(value)});
    }
    std::cout << table.render();
    return kExitOk;
}

// Fills either the JSON or the failure. The count alone cannot tell a device without components
// from a failed call, so the second lambda ignores it and hands `recovered` the code that the call
// has just stored in `result`.
JsonAnswer componentsAnswer(const std::string& path) {
    auto& provider = BrowseProvider::Instance();
    if (const std::uint32_t status = checkedHostStatus(provider); status != DTL_SUCCESS) {
        return {{}, failure("cannot read " + quoted(path), status)};
    }
    std::uint32_t result = 0;
    const std::int32_t count = recovered(
        provider, [&] { return provider.NumberOfSubComponents(FromUtf8(path), result); },
        [&](std::int32_t) { return result; });
    if (result != DTL_SUCCESS) {
        return {{}, failureAt("cannot read the components of " + quoted(path), path, result)};
    }
    return {Json{{"path", path}, {"components", count}}, std::nullopt};
}

// Takes the number back out of the JSON, so the key and the integer type here must stay in step
// with componentsAnswer.
int runComponents(const std::string& path, bool json) {
    const JsonAnswer answer = componentsAnswer(path);
    if (answer.failure) {
        return report(*answer.failure);
    }
    if (json) {
        std::cout << jsonText(answer.json);
    } else {
        std::cout << answer.json["components"].get<std::int32_t>() << '\n';
    }
    return kExitOk;
}

// The call reports two codes: `result` says whether the path could be addressed, `linksResult` how
// reading the ports went. The second is the one that `recovered` judges an attempt by.
JsonAnswer linksAnswer(const std::string& path) {
    auto& provider = BrowseProvider::Instance();
    if (const std::uint32_t status = checkedHostStatus(provider); status != DTL_SUCCESS) {
        return {{}, failure("cannot read " + quoted(path), status)};
    }
    std::uint32_t result = 0;
    std::uint32_t linksResult = 0;
    const bool two = recovered(
        provider,
        [&] {
            // Cleared on every attempt, so that an addressing error left by an earlier one is not
            // taken for the outcome of a repeat.
            result = 0;
            return provider.HasAtLeastTwoActiveEthernetPorts(FromUtf8(path), result, linksResult);
        },
        [&](bool) { return linksResult; });
    if (result != DTL_SUCCESS) {
        return {{}, failureAt("cannot address " + quoted(path), path, result)};
    }
    // Not every code other than 0 is a failure here: a device that refuses with 0x40F is counted
    // as having two links up, so linksUnread lets it through and `two` stands as the answer.
    if (linksUnread(linksResult)) {
        return {{}, failure("cannot read the Ethernet links of " + quoted(path), linksResult)};
    }
    return {Json{{"path", path}, {"twoActiveEthernetLinks", two}}, std::nullopt};
}

// Both "yes" and "no" end with kExitOk, so a script has to read the printed word; the failing exit
// status means only that there was no answer.
int runLinks(const std::string& path, bool json) {
    const JsonAnswer answer = linksAnswer(path);
    if (answer.failure) {
        return report(*answer.failure);
    }
    if (json) {
        std::cout << jsonText(answer.json);
    } else {
        std::cout << (answer.json["twoActiveEthernetLinks"].get<bool>() ? "yes" : "no") << '\n';
    }
    return kExitOk;
}

}  // namespace vesk
