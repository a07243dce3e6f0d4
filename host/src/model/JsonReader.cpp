#include "model/JsonReader.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace dtl::model {

void JsonValue::fail(const std::string& what) const {
    throw JsonError(where_.empty() ? what : where_ + ": " + what);
}

uint32_t JsonValue::number(uint32_t max) const {
    uint64_t result = 0;
    bool ok = false;
    if (value_.is_number_unsigned()) {
        result = value_.get<uint64_t>();
        ok = true;
    } else if (value_.is_string()) {
        const auto& text = value_.get_ref<const std::string&>();
        bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
        const char* begin = text.data() + (hex ? 2 : 0);
        const char* end = text.data() + text.size();
        auto [last, error] = std::from_chars(begin, end, result, hex ? 16 : 10);
        ok = begin != end && last == end && error == std::errc();
    }
    if (!ok || result > max) {
        fail("expected a number from 0 to " + std::to_string(max));
    }
    return static_cast<uint32_t>(result);
}

bool JsonValue::boolean() const {
    if (!value_.is_boolean()) {
        fail("expected true or false");
    }
    return value_.get<bool>();
}

std::string JsonValue::text(size_t maxLength) const {
    if (!value_.is_string()) {
        fail("expected a text");
    }
    const auto& text = value_.get_ref<const std::string&>();
    if (text.size() > maxLength) {
        fail("longer than " + std::to_string(maxLength) + " characters");
    }
    // Texts become names, labels and paths handed to callers as C strings: a NUL would cut
    // them short and a control character garble what they print. The parser has checked the
    // UTF-8, so U+0080 to U+009F are the bytes C2 80 to C2 9F.
    for (size_t i = 0; i < text.size(); ++i) {
        auto byte = static_cast<unsigned char>(text[i]);
        auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0u;
        unsigned control = byte < 0x20 || byte == 0x7F                    ? byte
                           : byte == 0xC2 && next >= 0x80 && next <= 0x9F ? next
                                                                          : 0x100;
        if (control != 0x100) {
            char code[8];
            std::snprintf(code, sizeof code, "U+%04X", control);
            fail(std::string("holds the control character ") + code + " at byte " +
                 std::to_string(i + 1));
        }
    }
    return text;
}

std::vector<JsonValue> JsonValue::array() const {
    if (!value_.is_array()) {
        fail("expected an array");
    }
    std::vector<JsonValue> items;
    for (size_t i = 0; i < value_.size(); ++i) {
        items.emplace_back(value_[i], where_ + "[" + std::to_string(i) + "]");
    }
    return items;
}

void JsonValue::expectObject(std::initializer_list<const char*> keys) const {
    if (!value_.is_object()) {
        fail("expected an object");
    }
    for (const auto& item : value_.items()) {
        const std::string& key = item.key();
        if (std::none_of(keys.begin(), keys.end(), [&](const char* k) { return key == k; })) {
            JsonValue(item.value(), where_.empty() ? key : where_ + "." + key)
                .fail("unknown field");
        }
    }
}

std::optional<JsonValue> JsonValue::find(const char* key) const {
    auto found = value_.find(key);
    if (found == value_.end()) {
        return std::nullopt;
    }
    return JsonValue(*found, where_.empty() ? key : where_ + "." + key);
}

JsonValue JsonValue::at(const char* key) const {
    auto found = find(key);
    if (!found) {
        JsonValue(value_, where_.empty() ? key : where_ + "." + key).fail("missing");
    }
    return *found;
}

std::vector<std::string> JsonValue::keys() const {
    if (!value_.is_object()) {
        fail("expected an object");
    }
    std::vector<std::string> result;
    for (const auto& item : value_.items()) {
        result.push_back(item.key());
    }
    return result;
}

nlohmann::json parseJson(const std::string& text) {
    // The parser takes a NUL byte for the end of the text and would ignore what follows it.
    if (const auto nul = text.find('\0'); nul != std::string::npos) {
        throw JsonError("a NUL byte at offset " + std::to_string(nul) + ": not JSON text");
    }
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        // A syntax error's message carries line and column ("parse error at line 3, column 5");
        // a number beyond a double's range is an error of the parser too ("number overflow").
        // The library's own tag ("[json.exception.parse_error.101] ") says nothing to a user.
        std::string_view message = e.what();
        if (!message.empty() && message.front() == '[') {
            message.remove_prefix(std::min(message.size(), message.find("] ") + 2));
        }
        throw JsonError(std::string(message));
    }
}

}  // namespace dtl::model
