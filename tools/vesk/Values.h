// Property bag values for people (tables) and for scripts (JSON that keeps each value's type).
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "VeskWrapper/DeviceProperties.h"
#include "VeskWrapper/PropertyBag.h"

namespace vesk {

using Json = nlohmann::ordered_json;

// "absent", "uint8", "int16", "int32", "uint32", "bool" or "string".
std::string typeName(const VeskWrapper::PropertyValue& value);
// The value as text: numbers in decimal, "true"/"false", the text itself; empty when absent.
std::string valueText(const VeskWrapper::PropertyValue& value);
// {"type": ..., "value": ...}; an absent value is null.
Json typedValue(const VeskWrapper::PropertyValue& value);
// Every entry in the bag's order, each as a typed value.
Json typedBag(const VeskWrapper::PropertyBag& bag);

// A product name that did not convert in the code page: the library's "DisplayName" is then
// the empty text, and the tool shows the device's bytes instead, escaped, and says so.
//
// Bytes as text that shows each of them: printable ASCII as it is (a backslash doubled), any
// other byte as "\xHH".
std::string escapedBytes(std::string_view bytes);
// The bag's "DisplayName" as text, or "Caf\xE9 (not converted)".
std::string productNameText(const VeskWrapper::PropertyBag& bag,
                            const VeskWrapper::ProductNameBytes& name);
// typedBag(), where "DisplayName" carries "converted": false and "bytes" (escaped) as well.
Json typedBag(const VeskWrapper::PropertyBag& bag, const VeskWrapper::ProductNameBytes& name);

// The JSON text written to standard output; text that is not UTF-8 is replaced, not fatal.
std::string jsonText(const Json& json);
// The same for a value written inside a document that is written piece by piece: at `level`
// (each two blanks) of the whole, without a line end.
std::string nestedJsonText(const Json& json, int level);

}  // namespace vesk
