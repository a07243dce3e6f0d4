/*
 * Stores key and value pairs in one sequence and looks them up by a linear search for an exact
 * key. Set overwrites a key's value in its place or appends, so each key keeps its first position.
 */
#include "VeskWrapper/PropertyBag.h"

#include <algorithm>

namespace VeskWrapper {

void PropertyBag::Set(std::u16string key, PropertyValue value) {
    auto found = std::find_if(entries.begin(), entries.end(),
                              [&](const Entry& entry) { return entry.first == key; });
    if (found != entries.end()) {
        found->second = std::move(value);
    } else {
        entries.emplace_back(std::move(key), std::move(value));
    }
}

const PropertyValue* PropertyBag::Find(std::u16string_view key) const {
    auto found = std::find_if(entries.begin(), entries.end(),
                              [&](const Entry& entry) { return entry.first == key; });
    return found == entries.end() ? nullptr : &found->second;
}

}  // namespace VeskWrapper
