/*
 * Decodes an identity reply in wire order and turns its product name into text. The fields are
 * read without single checks, because a failed reader stays failed and one look at the end covers
 * them all. The name remains a view into the caller's bytes until productNameText converts it.
 */
#include "messaging/IdentityReply.h"

#include <algorithm>
#include <string_view>

#include "messaging/ReplyReader.h"
#include "platform/CodePage.h"

namespace VeskWrapper::messaging {
namespace {

// Every character listed is a single UTF-16 unit, so testing one unit at a time is enough.
bool isWhiteSpace(char16_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

}  // namespace

std::optional<IdentityReply> readIdentityReply(std::span<const std::uint8_t> reply) {
    ReplyReader read(reply);
    IdentityReply identity;
    identity.vendorId = read.u16();
    identity.deviceType = read.u16();
    identity.productCode = read.u16();
    identity.majorRevision = read.u8();
    identity.minorRevision = read.u8();
    identity.status = read.u16();
    identity.serialNumber = read.u32();
    // The length byte is read first, then that many bytes; the span is valid only while the reply
    // buffer lives.
    identity.productName = read.bytes(read.u8());
    if (!read.ok()) {
        return std::nullopt;
    }
    return identity;
}

std::span<const std::uint8_t> productNameCharacters(std::span<const std::uint8_t> name) {
    // Without a 0 byte, find gives the end and the whole name is kept.
    return name.first(
        static_cast<std::size_t>(std::find(name.begin(), name.end(), 0) - name.begin()));
}

std::optional<std::u16string> productNameText(std::span<const std::uint8_t> name) {
    const auto characters = productNameCharacters(name);
    auto text = platform::FromThreadAnsi(
        std::string_view(reinterpret_cast<const char*>(characters.data()), characters.size()));
    if (!text) {
        return std::nullopt;
    }
    while (!text->empty() && isWhiteSpace(text->back())) {
        text->pop_back();
    }
    return text;
}

}  // namespace VeskWrapper::messaging
