/*
 * Appends JSON to one string as the calls arrive, so their order is the order of the document.
 * Inside an object, each key call must be followed by one value or a nested object. The writer
 * keeps only the depth and one flag for the object being written, not a stack, and typedBag is
 * built from the same public calls.
 */
#include "JsonWriter.h"

#include <type_traits>

#include "TerminalText.h"
#include "Values.h"
#include "VeskWrapper/Text.h"

namespace vesk {
namespace {

// Printable ASCII but the quote and the backslash: written as it is, in quotes.
bool plain(std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7F || c == '"' || c == '\\') {
            return false;
        }
    }
    return true;
}

}  // namespace

void JsonWriter::newLine(int depth) {
    out_.push_back('\n');
    // At level 1 with one object open, a member is indented by (1 + 1) * 2 = 4 blanks.
    out_.append(static_cast<std::size_t>(level_ + depth) * 2, ' ');
}

void JsonWriter::beginObject() {
    out_.push_back('{');
    ++depth_;
    firstMember_ = true;
}

void JsonWriter::endObject() {
    // Lowered before the line break, so the brace lines up with the line that opened the object.
    // An object without members stays on one line as {}.
    --depth_;
    if (!firstMember_) {
        newLine(depth_);
    }
    out_.push_back('}');
    // The object just closed is itself a member of the one around it, so the next key there needs
    // a comma.
    firstMember_ = false;
}

void JsonWriter::key(std::string_view name) {
    if (!firstMember_) {
        out_.push_back(',');
    }
    firstMember_ = false;
    newLine(depth_);
    text(name);
    out_.append(": ");
}

void JsonWriter::text(std::string_view value) {
    // Plain text is copied directly, without building a Json value for it.
    if (plain(value)) {
        out_.push_back('"');
        out_.append(value);
        out_.push_back('"');
        return;
    }
    // Anything else as the JSON values' writer escapes it, replacing what is not UTF-8.
    out_.append(
        jsonSafe(Json(std::string(value)).dump(-1, ' ', false, Json::error_handler_t::replace)));
}

void JsonWriter::number(std::int64_t value) {
    out_.append(std::to_string(value));
}

void JsonWriter::boolean(bool value) {
    out_.append(value ? "true" : "false");
}

void JsonWriter::null() {
    out_.append("null");
}

void JsonWriter::typedBag(const VeskWrapper::PropertyBag& bag,
                          const VeskWrapper::ProductNameBytes& name) {
    beginObject();
    for (const auto& [entry, value] : bag) {
        key(VeskWrapper::ToUtf8(entry));
        beginObject();
        key("type");
        text(typeName(value));
        key("value");
        std::visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                // The bool branch must come before the numeric one, where true would be written as
                // 1. A std::uint32_t widens to std::int64_t unchanged, even 4294967295.
                if constexpr (std::is_same_v<T, std::monostate>) {
                    null();
                } else if constexpr (std::is_same_v<T, bool>) {
                    boolean(v);
                } else if constexpr (std::is_same_v<T, std::u16string>) {
                    text(VeskWrapper::ToUtf8(v));
                } else {
                    number(v);
                }
            },
            value);
        // A product name that was not converted also carries its raw bytes in escaped form, beside
        // the value.
        if (!name.converted && entry == VeskWrapper::DeviceProperties::DisplayName) {
            key("converted");
            boolean(false);
            key("bytes");
            text(escapedBytes(name.bytes));
        }
        endObject();
    }
    endObject();
}

}  // namespace vesk
