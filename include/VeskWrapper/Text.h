// Text types of the public interface and UTF-8 helpers for applications.
#pragma once

#include <optional>
#include <string>
#include <string_view>

/// The library: access to the devices of an EtherNet/IP (CIP) network through the host
/// communication library (`libdtl_torve.so`, `dtl_torve.dll` on Windows), which it loads by
/// name on first use. Start at BrowseProvider::Instance().
///
/// Text is UTF-16 (`std::u16string`); FromUtf8() and ToUtf8() convert for programs that live
/// in UTF-8. No public operation throws (except a failure while the single provider is
/// constructed): failures come back as result codes, 0 meaning success.
namespace VeskWrapper {

/// 16-bit text where an absent text (`std::nullopt`) and the empty text mean different
/// things: the host library may leave a field of a node unset, or an argument may be absent.
using OptionalText = std::optional<std::u16string>;

/// UTF-8 to UTF-16; malformed sequences become U+FFFD. Never fails, any thread.
std::u16string FromUtf8(std::string_view utf8);
/// UTF-16 to UTF-8; unpaired surrogates become U+FFFD. Never fails, any thread.
std::string ToUtf8(std::u16string_view utf16);

}  // namespace VeskWrapper
