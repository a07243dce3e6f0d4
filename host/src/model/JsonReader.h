// Typed reading of a parsed JSON document that names the offending field when a value is
// missing, of the wrong type or out of range ("devices[2].identity[0].vendorId: ...").
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace dtl::model {

// Raised while reading; the loaders turn it into an error value with the file's name.
struct JsonError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class JsonValue {
public:
    JsonValue(const nlohmann::json& value, std::string where)
        : value_(value), where_(std::move(where)) {}

    const std::string& where() const { return where_; }
    [[noreturn]] void fail(const std::string& what) const;

    // A JSON integer or a text holding a decimal or 0x-prefixed hexadecimal number.
    uint32_t number(uint32_t max) const;
    uint8_t u8() const { return static_cast<uint8_t>(number(0xFF)); }
    uint16_t u16() const { return static_cast<uint16_t>(number(0xFFFF)); }
    uint32_t u32() const { return number(0xFFFFFFFF); }
    bool boolean() const;
    std::string text(size_t maxLength) const;
    std::vector<JsonValue> array() const;

    // An object with only these keys (a misspelt key is an error, not silently ignored).
    void expectObject(std::initializer_list<const char*> keys) const;
    // Members of an object checked with expectObject.
    std::optional<JsonValue> find(const char* key) const;
    JsonValue at(const char* key) const;
    // The keys of an object whose keys are data rather than field names.
    std::vector<std::string> keys() const;

private:
    const nlohmann::json& value_;
    std::string where_;
};

// Parses JSON text; a syntax error is raised as a JsonError with line and column.
nlohmann::json parseJson(const std::string& text);

}  // namespace dtl::model
