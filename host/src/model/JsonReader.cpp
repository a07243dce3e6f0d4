/*
 * Turns JSON text into a flat array of nodes and reads typed values from it. parseJson runs the
 * library's event parser with JsonBuilder as the handler, which appends a node per value and, when
 * a container closes, records where its members end. JsonValue then walks the array by index: a
 * container's first member is the node after it, and a node's end is the index of its next
 * sibling. Problems are raised as JsonError, with the place worked out from the parent links. A
 * JsonValue keeps a pointer to its JsonDocument, which must outlive it.
 */
#include "model/JsonReader.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <limits>

#include <nlohmann/json.hpp>

namespace dtl::model {

// Builds a document from the parser's events.
class JsonBuilder {
public:
    using Json = nlohmann::json;
    using Kind = JsonDocument::Kind;

    explicit JsonBuilder(JsonDocument& document) : document_(document) {}
    const std::string& error() const { return error_; }

    // The parser calls these handlers in text order. True lets it go on; false stops it and makes
    // sax_parse return false.
    bool null() {
        add(Kind::Null);
        return true;
    }
    bool boolean(bool value) {
        add(Kind::Boolean).number = value ? 1 : 0;
        return true;
    }
    // Negative integers arrive here. Their value is not kept, as number() accepts none of them;
    // the kind is enough for it to refuse them.
    bool number_integer(Json::number_integer_t) {
        add(Kind::Signed);
        return true;
    }
    bool number_unsigned(Json::number_unsigned_t value) {
        add(Kind::Unsigned).number = value;
        return true;
    }
    // The value is dropped here too: number() refuses a float even when it is whole, such as 1.0.
    bool number_float(Json::number_float_t, const Json::string_t&) {
        add(Kind::Float);
        return true;
    }
    bool string(Json::string_t& value) {
        auto [at, size] = keep(value);
        auto& node = add(Kind::String);
        node.textAt = at;
        node.textSize = size;
        return true;
    }
    bool binary(Json::binary_t&) {  // JSON text has none
        error_ = "not JSON text";
        return false;
    }
    bool start_object(std::size_t) {
        open(Kind::Object);
        return true;
    }
    // A key arrives just before its value, whose add() picks it up. In {"a": {"b": 1}} the inner
    // object takes "a" when it opens, before "b" replaces it.
    bool key(Json::string_t& key) {
        key_ = keep(key);
        return true;
    }
    bool end_object() {
        close();
        return true;
    }
    bool start_array(std::size_t) {
        open(Kind::Array);
        return true;
    }
    bool end_array() {
        close();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const Json::exception& e) {
        error_ = e.what();
        return false;
    }

private:
    // Returns an offset and a size instead of a pointer, because the buffer may move as it grows.
    // The 32-bit casts hold since parseJson limits the text's size, and decoded texts are never
    // longer than their source.
    std::pair<uint32_t, uint32_t> keep(const std::string& text) {
        auto at = static_cast<uint32_t>(document_.texts_.size());
        document_.texts_.append(text);
        return {at, static_cast<uint32_t>(text.size())};
    }
    // The reference returned is good only until the next add(), which may move the nodes.
    JsonDocument::Node& add(Kind kind) {
        auto index = static_cast<uint32_t>(document_.nodes_.size());
        JsonDocument::Node& node = document_.nodes_.emplace_back();
        node.kind = kind;
        // Right for a value without members; close() overwrites it for a container.
        node.end = index + 1;
        node.parent = open_.empty() ? JsonDocument::kNoParent : open_.back();
        if (!open_.empty() && document_.nodes_[open_.back()].kind == Kind::Object) {
            node.keyAt = key_.first;
            node.keySize = key_.second;
        }
        return node;
    }
    void open(Kind kind) {
        add(kind);
        open_.push_back(static_cast<uint32_t>(document_.nodes_.size() - 1));
    }
    void close() {
        // The nodes appended since the container opened are its contents, so the present count is
        // its end. For [7, 8] at index 0, the items are nodes 1 and 2 and the end is 3.
        document_.nodes_[open_.back()].end = static_cast<uint32_t>(document_.nodes_.size());
        open_.pop_back();
    }

    JsonDocument& document_;
    std::vector<uint32_t> open_;  // the containers not yet closed, innermost last
    std::pair<uint32_t, uint32_t> key_{0, 0};
    std::string error_;
};

std::string JsonValue::where() const {
    const auto& nodes = *document_;
    std::vector<uint32_t> chain;
    // Collects the nodes from this value up to, but not including, the document's value. They are
    // then printed in reverse, outermost first.
    for (uint32_t at = index_; nodes.node(at).parent != JsonDocument::kNoParent;
         at = nodes.node(at).parent) {
        chain.push_back(at);
    }
    std::string out = where_;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const auto& node = nodes.node(*it);
        if (nodes.node(node.parent).kind == JsonDocument::Kind::Object) {
            out.append(out.empty() ? "" : ".").append(nodes.key(node));
            continue;
        }
        size_t position = 0;
        // An item does not store its position, so it is counted by stepping over the siblings
        // before it: two steps give [2]. That takes time in a long array, but is done only when a
        // place is asked for.
        for (uint32_t sibling = node.parent + 1; sibling != *it;
             sibling = nodes.node(sibling).end) {
            ++position;
        }
        out.append("[").append(std::to_string(position)).append("]");
    }
    return out;
}

void JsonValue::fail(const std::string& what) const {
    failAt(where(), what);
}

void JsonValue::failAt(const std::string& where, const std::string& what) const {
    throw JsonError(where.empty() ? what : where + ": " + what);
}

uint32_t JsonValue::number(uint32_t max) const {
    uint64_t result = 0;
    bool ok = false;
    if (node().kind == JsonDocument::Kind::Unsigned) {
        result = node().number;
        ok = true;
    } else if (node().kind == JsonDocument::Kind::String) {
        const std::string_view text = document_->text(node());
        // from_chars does not accept a 0x prefix, so it is skipped here: "0x1F" is read as 1F and
        // gives 31. A bare "0x" is too short to count as hexadecimal and fails as a decimal.
        bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
        const char* begin = text.data() + (hex ? 2 : 0);
        const char* end = text.data() + text.size();
        auto [last, error] = std::from_chars(begin, end, result, hex ? 16 : 10);
        // The whole text must be used up, which refuses "12abc" and an empty text. A minus sign
        // and a value beyond 64 bits fail in from_chars itself.
        ok = begin != end && last == end && error == std::errc();
    }
    // Compared while still 64 bits wide: 4294967296 is refused here, where the cast below would
    // turn it into 0.
    if (!ok || result > max) {
        fail("expected a number from 0 to " + std::to_string(max));
    }
    return static_cast<uint32_t>(result);
}

bool JsonValue::boolean() const {
    if (node().kind != JsonDocument::Kind::Boolean) {
        fail("expected true or false");
    }
    return node().number != 0;
}

std::string JsonValue::text(size_t maxLength) const {
    if (node().kind != JsonDocument::Kind::String) {
        fail("expected a text");
    }
    const std::string_view text = document_->text(node());
    // The size is in UTF-8 bytes, so a character outside ASCII uses up more than one.
    if (text.size() > maxLength) {
        fail("longer than " + std::to_string(maxLength) + " characters");
    }
    // Texts become names, labels and paths handed to callers as C strings: a NUL would cut
    // them short and a control character garble what they print. The parser has checked the
    // UTF-8, so U+0080 to U+009F are the bytes C2 80 to C2 9F.
    for (size_t i = 0; i < text.size(); ++i) {
        auto byte = static_cast<unsigned char>(text[i]);
        auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0u;
        // 0x100 lies outside the range of a byte and stands for "no control character". After C2
        // the second byte equals the code point, so C2 85 is reported as U+0085.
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
    return std::string(text);
}

std::vector<JsonValue> JsonValue::array() const {
    if (node().kind != JsonDocument::Kind::Array) {
        fail("expected an array");
    }
    std::vector<JsonValue> items;
    // Jumping to end passes over nested contents. In [[1, 2], 3] the inner array is node 1 and
    // ends at 4, which is the node of the 3.
    for (uint32_t item = index_ + 1; item < node().end; item = document_->node(item).end) {
        items.push_back(JsonValue(*this, item));
    }
    return items;
}

void JsonValue::expectObject(std::initializer_list<const char*> keys) const {
    if (node().kind != JsonDocument::Kind::Object) {
        fail("expected an object");
    }
    // Of several unknown keys the first in sorted order is named, whatever the text's order.
    std::optional<uint32_t> unknown;
    for (uint32_t item = index_ + 1; item < node().end; item = document_->node(item).end) {
        const std::string_view key = document_->key(document_->node(item));
        if (std::none_of(keys.begin(), keys.end(), [&](const char* k) { return key == k; }) &&
            (!unknown || key < document_->key(document_->node(*unknown)))) {
            unknown = item;
        }
    }
    if (unknown) {
        // Fails on the unknown member itself, so that the message names its key and not just the
        // object around it.
        JsonValue(*this, *unknown).fail("unknown field");
    }
}

std::optional<uint32_t> JsonValue::member(std::string_view key) const {
    std::optional<uint32_t> found;
    if (node().kind != JsonDocument::Kind::Object) {
        return found;
    }
    // The loop runs on after a match, so the last of several equal keys wins. On a value that is
    // not an object the result is empty, not an error.
    for (uint32_t item = index_ + 1; item < node().end; item = document_->node(item).end) {
        if (document_->key(document_->node(item)) == key) {
            found = item;
        }
    }
    return found;
}

std::optional<JsonValue> JsonValue::find(const char* key) const {
    if (auto found = member(key)) {
        return JsonValue(*this, *found);
    }
    return std::nullopt;
}

JsonValue JsonValue::at(const char* key) const {
    auto found = member(key);
    if (!found) {
        // A missing member has no node to find its place from, so the place is put together from
        // the object's own and the key, as in "devices[2].name: missing".
        const std::string here = where();
        failAt(here.empty() ? key : here + "." + key, "missing");
    }
    return JsonValue(*this, *found);
}

std::vector<std::string> JsonValue::keys() const {
    if (node().kind != JsonDocument::Kind::Object) {
        fail("expected an object");
    }
    std::vector<std::string> result;
    for (uint32_t item = index_ + 1; item < node().end; item = document_->node(item).end) {
        result.emplace_back(document_->key(document_->node(item)));
    }
    // unique drops only neighbouring duplicates, so the sort must come first. A key given twice is
    // listed once, and at() then returns its last value.
    std::sort(result.begin(), result.end());
    result.erase(std::unique(result.begin(), result.end()), result.end());
    return result;
}

JsonDocument parseJson(const std::string& text) {
    // The parser takes a NUL byte for the end of the text and would ignore what follows it.
    if (const auto nul = text.find('\0'); nul != std::string::npos) {
        throw JsonError("a NUL byte at offset " + std::to_string(nul) + ": not JSON text");
    }
    // Positions in the document are 32-bit.
    if (text.size() >= std::numeric_limits<uint32_t>::max()) {
        throw JsonError("longer than 4 GiB: not a document to read");
    }
    // Nodes refer to each other and to their texts by position, so they stay valid when the
    // document is returned to the caller.
    JsonDocument document;
    // Room for all the texts, and for the values of a description's usual density (one in
    // about ten bytes), so that filling them seldom moves them.
    document.nodes_.reserve(text.size() / 8 + 1);
    document.texts_.reserve(text.size());
    JsonBuilder builder(document);
    // On failure the exception leaves the half-filled document behind, so a caller never gets one.
    // The message is the one the builder kept from the handler that stopped the parse.
    if (!nlohmann::json::sax_parse(text, &builder)) {
        // A syntax error's message carries line and column ("parse error at line 3, column 5");
        // a number beyond a double's range is an error of the parser too ("number overflow").
        // The library's own tag ("[json.exception.parse_error.101] ") says nothing to a user.
        std::string_view message = builder.error();
        if (!message.empty() && message.front() == '[') {
            message.remove_prefix(std::min(message.size(), message.find("] ") + 2));
        }
        throw JsonError(std::string(message));
    }
    return document;
}

}  // namespace dtl::model
