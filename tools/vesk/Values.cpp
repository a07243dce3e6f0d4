/*
 * Turns property values into table text or typed JSON by visiting the variant, and serialises JSON
 * for the terminal. Table text drops the type, while typedValue() stores it beside the value, and
 * both typedBag() forms build on that. Product names whose conversion failed are shown through
 * escapedBytes(). Both serialisers pass the finished dump through jsonSafe(), so hidden characters
 * are escaped only after the document is laid out.
 */
#include "Values.h"

#include <cstdio>
#include <type_traits>

#include "TerminalText.h"
#include "VeskWrapper/Text.h"

namespace vesk {

using VeskWrapper::PropertyValue;

std::string typeName(const PropertyValue& value) {
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                return "absent";
            } else if constexpr (std::is_same_v<T, std::uint8_t>) {
                return "uint8";
            } else if constexpr (std::is_same_v<T, std::int16_t>) {
                return "int16";
            } else if constexpr (std::is_same_v<T, std::int32_t>) {
                return "int32";
            } else if constexpr (std::is_same_v<T, std::uint32_t>) {
                return "uint32";
            } else if constexpr (std::is_same_v<T, bool>) {
                return "bool";
            } else {
                return "string";
            }
        },
        value);
}

std::string valueText(const PropertyValue& value) {
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                // bool needs its own branch before the numeric one, where std::to_string would
                // print 1 or 0.
                return "";
            } else if constexpr (std::is_same_v<T, bool>) {
                return v ? "true" : "false";
            } else if constexpr (std::is_same_v<T, std::u16string>) {
                return VeskWrapper::ToUtf8(v);
            } else {
                // A uint8 is promoted to int here, so 65 gives "65" and not the letter "A".
                return std::to_string(v);
            }
        },
        value);
}

Json typedValue(const PropertyValue& value) {
    Json json = Json::object();
    json["type"] = typeName(value);
    json["value"] = std::visit(
        [](const auto& v) -> Json {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                return nullptr;
            } else if constexpr (std::is_same_v<T, std::u16string>) {
                return VeskWrapper::ToUtf8(v);
            } else {
                // Numbers and booleans stay native JSON values, so a script need not parse them
                // from text.
                return v;
            }
        },
        value);
    return json;
}

Json typedBag(const VeskWrapper::PropertyBag& bag) {
    Json json = Json::object();
    for (const auto& [key, value] : bag) {
        json[VeskWrapper::ToUtf8(key)] = typedValue(value);
    }
    return json;
}

std::string escapedBytes(std::string_view bytes) {
    std::string out;
    for (const char c : bytes) {
        // Where char is signed, byte 0xE9 would be negative, fail the range test for the wrong
        // reason and print as FFFFFFE9.
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '\\') {
            out += "\\\\";
        } else if (byte >= 0x20 && byte < 0x7F) {
            out += c;
        } else {
            // Holds the backslash, the x, two hex digits and the terminating null.
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            out += hex;
        }
    }
    return out;
}

std::string productNameText(const VeskWrapper::PropertyBag& bag,
                            const VeskWrapper::ProductNameBytes& name) {
    if (!name.converted) {
        return escapedBytes(name.bytes) + " (not converted)";
    }
    // Find() gives a null pointer when the bag has no such entry, and the name is then empty text.
    const auto* value = bag.Find(VeskWrapper::DeviceProperties::DisplayName);
    return value ? valueText(*value) : std::string();
}

Json typedBag(const VeskWrapper::PropertyBag& bag, const VeskWrapper::ProductNameBytes& name) {
    Json json = typedBag(bag);
    const std::string key = VeskWrapper::ToUtf8(VeskWrapper::DeviceProperties::DisplayName);
    // Without the contains() test, indexing would create an entry that has neither type nor value.
    if (!name.converted && json.contains(key)) {
        json[key]["converted"] = false;
        json[key]["bytes"] = escapedBytes(name.bytes);
    }
    return json;
}

std::string jsonText(const Json& json) {
    // The replace handler substitutes U+FFFD for invalid UTF-8, where the default handler would
    // throw.
    return jsonSafe(json.dump(2, ' ', false, Json::error_handler_t::replace)) + '\n';
}

std::string nestedJsonText(const Json& json, int level) {
    const std::string text = jsonSafe(json.dump(2, ' ', false, Json::error_handler_t::replace));
    const std::string indent(static_cast<std::size_t>(level) * 2, ' ');
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    std::size_t from = 0;
    // The dump escapes line breaks inside strings, so each one found here is layout. At level 2
    // every line after the first gains four blanks; the first gets none, as the caller has already
    // placed it.
    for (std::size_t end = text.find('\n'); end != std::string::npos;
         from = end + 1, end = text.find('\n', from)) {
        out.append(text, from, end + 1 - from);
        out.append(indent);
    }
    // Appends what follows the last line break, or the whole text when it has none, as for a
    // number or an empty object.
    out.append(text, from);
    return out;
}

}  // namespace vesk
