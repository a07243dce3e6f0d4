/*
 * Decides whether one device's row is kept, giving up at the first filter that rejects it. Vendor
 * and type are looked up in the reading's property bag, while the status filter searches the text
 * the caller passes in.
 */
#include "InventoryFilter.h"

#include <algorithm>
#include <cctype>

namespace vesk {
namespace {

bool numberIs(const VeskWrapper::PropertyBag& bag, const std::u16string& key,
              std::uint32_t wanted) {
    const auto* value = bag.Find(key);
    // An entry that is absent or holds another type gives a null pointer here, so it counts as no
    // match.
    const auto* number = value ? std::get_if<std::uint32_t>(value) : nullptr;
    return number != nullptr && *number == wanted;
}

char lower(char c) {
    // std::tolower is undefined for negative values other than EOF, which bytes above 0x7F become
    // where char is signed.
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool containsAnyCase(const std::string& text, const std::string& part) {
    return std::search(text.begin(), text.end(), part.begin(), part.end(),
                       [](char a, char b) { return lower(a) == lower(b); }) != text.end();
}

}  // namespace

bool readingFailed(const DeviceReading& reading) {
    return reading.identityResult != DTL_SUCCESS || reading.componentsResult != DTL_SUCCESS ||
           linksUnread(reading.linksResult);
}

bool InventoryFilter::passes(const DeviceReading& reading, const std::string& statusText) const {
    using VeskWrapper::DeviceProperties;
    if (errorsOnly && !readingFailed(reading)) {
        return false;
    }
    const bool failed = reading.identityResult != DTL_SUCCESS;
    if (vendor &&
        (failed || !numberIs(reading.identity, DeviceProperties::VendorIDName, *vendor))) {
        return false;
    }
    if (type && (failed || !numberIs(reading.identity, DeviceProperties::ProductTypeName, *type))) {
        return false;
    }
    // Emptiness is tested first because searching an empty text for an empty part would count as
    // not found.
    return status.empty() || containsAnyCase(statusText, status);
}

}  // namespace vesk
