// A map from key text to typed value that yields its entries in insertion order.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace VeskWrapper {

/// One value of a PropertyBag. `std::monostate` is the absent value. Which alternative a key
/// holds is part of the interface: a value that could not be read often comes back as a
/// default of another type than a real one (DeviceProperties lists them), so check the type
/// with `std::holds_alternative` or `std::get_if` before the value.
using PropertyValue = std::variant<std::monostate, std::uint8_t, std::int16_t, std::int32_t,
                                   std::uint32_t, bool, std::u16string>;

/// Named, typed values (a device's identity, a node's fields) in the order they were set.
/// A plain value: copy it freely; as any standard container, not for writing from one thread
/// while another reads it.
class PropertyBag {
public:
    /// A key and its value.
    using Entry = std::pair<std::u16string, PropertyValue>;
    /// Iterates the entries in insertion order.
    using const_iterator = std::vector<Entry>::const_iterator;

    /// Adds the key at the end, or replaces the value of a key already present in place.
    void Set(std::u16string key, PropertyValue value);
    /// The value of `key` (compared exactly, case included); null when the key is not present.
    /// The pointer is valid until the bag changes.
    const PropertyValue* Find(std::u16string_view key) const;
    /// Whether `key` is present (with any value, the absent value included).
    bool Contains(std::u16string_view key) const { return Find(key) != nullptr; }

    /// The number of entries.
    std::size_t size() const { return entries.size(); }
    /// Whether the bag has no entry; an operation that failed answers an empty bag.
    bool empty() const { return entries.empty(); }
    /// The first entry.
    const_iterator begin() const { return entries.begin(); }
    /// Past the last entry.
    const_iterator end() const { return entries.end(); }

    /// Same entries, in the same order, with values of the same types.
    friend bool operator==(const PropertyBag&, const PropertyBag&) = default;

private:
    std::vector<Entry> entries;
};

}  // namespace VeskWrapper
