/*
 * Both conversions are lenient: malformed input becomes U+FFFD, so neither reports an error.
 */
#include "VeskWrapper/Text.h"

#include "text/Utf8.h"

namespace VeskWrapper {

std::u16string FromUtf8(std::string_view utf8) {
    return text::DecodeUtf8Lenient(utf8);
}

std::string ToUtf8(std::u16string_view utf16) {
    return text::EncodeUtf8Lenient(utf16);
}

}  // namespace VeskWrapper
