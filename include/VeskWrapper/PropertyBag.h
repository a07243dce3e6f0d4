// A map from key text to typed value that yields its entries in insertion order.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace VeskWrapper {

// std::monostate is the absent value. The alternative held is part of the interface.
using PropertyValue = std::variant<std::monostate, std::uint8_t, std::int16_t, std::int32_t,
                                   std::uint32_t, bool, std::u16string>;

class PropertyBag {
public:
    using Entry = std::pair<std::u16string, PropertyValue>;
    using const_iterator = std::vector<Entry>::const_iterator;

    // Adds the key at the end, or replaces the value of a key already present in place.
    void Set(std::u16string key, PropertyValue value);
    // Null when the key is not present.
    const PropertyValue* Find(std::u16string_view key) const;
    bool Contains(std::u16string_view key) const { return Find(key) != nullptr; }

    std::size_t size() const { return entries.size(); }
    bool empty() const { return entries.empty(); }
    const_iterator begin() const { return entries.begin(); }
    const_iterator end() const { return entries.end(); }

    friend bool operator==(const PropertyBag&, const PropertyBag&) = default;

private:
    std::vector<Entry> entries;
};

}  // namespace VeskWrapper
