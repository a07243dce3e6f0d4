// Typed reading of a parsed JSON document that names the offending field when a value is
// missing, of the wrong type or out of range ("devices[2].identity[0].vendorId: ...").
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace dtl::model {

// Raised while reading; the loaders turn it into an error value with the file's name.
struct JsonError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A parsed document, read-only: its values in one array in document order, each container
// followed by its members, and their texts in one buffer. A network description holds a few
// hundred thousand values; as nodes of a tree each would be an allocation of its own, to make
// and to free.
class JsonDocument {
public:
    enum class Kind : uint8_t { Null, Boolean, Unsigned, Signed, Float, String, Array, Object };

    struct Node {
        uint32_t parent = 0;  // kNoParent for the document's value
        uint32_t end = 0;     // one past the last node of this value and its members
        uint32_t keyAt = 0;   // the key of an object's member in texts()
        uint32_t keySize = 0;
        uint32_t textAt = 0;  // a string's text in texts()
        uint32_t textSize = 0;
        uint64_t number = 0;  // an unsigned integer, or a boolean
        Kind kind = Kind::Null;
    };
    static constexpr uint32_t kNoParent = 0xFFFFFFFF;

    const Node& node(uint32_t index) const { return nodes_[index]; }
    std::string_view text(const Node& node) const {
        return {texts_.data() + node.textAt, node.textSize};
    }
    std::string_view key(const Node& node) const {
        return {texts_.data() + node.keyAt, node.keySize};
    }

private:
    friend JsonDocument parseJson(const std::string& text);
    friend class JsonBuilder;
    std::vector<Node> nodes_;
    std::string texts_;
};

// Parses JSON text; a syntax error is raised as a JsonError with line and column.
JsonDocument parseJson(const std::string& text);

// One value of a document. Where the value is ("devices[2].ports[0]") is found from the
// document when a message needs it, so that reading costs no text per value.
class JsonValue {
public:
    // The document's value; `where` names it in messages (empty: the top).
    JsonValue(const JsonDocument& document, std::string where)
        : document_(&document), where_(std::move(where)) {}

    std::string where() const;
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
    // Members of an object checked with expectObject; of a key given twice, the last.
    std::optional<JsonValue> find(const char* key) const;
    JsonValue at(const char* key) const;
    // The keys of an object whose keys are data rather than field names, in sorted order.
    std::vector<std::string> keys() const;

private:
    JsonValue(const JsonValue& parent, uint32_t index)
        : document_(parent.document_), index_(index), where_(parent.where_) {}
    const JsonDocument::Node& node() const { return document_->node(index_); }
    // A member of an object (the last one of its key), if there is one.
    std::optional<uint32_t> member(std::string_view key) const;
    [[noreturn]] void failAt(const std::string& where, const std::string& what) const;

    const JsonDocument* document_;
    uint32_t index_ = 0;
    std::string where_;  // the name of the document's value
};

}  // namespace dtl::model
