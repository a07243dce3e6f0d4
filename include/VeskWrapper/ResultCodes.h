// The result codes that the library reports itself. Every other non-zero code is the host
// library's status as it delivered it (host/include/dtl/dtl.h: 19, 24, 33 and up, and
// 0x400 | g for a CIP general status g that the device answered), which leaves these free.
#pragma once

#include <cstdint>

namespace VeskWrapper {

/// No completion within the bounded wait: each request goes to the host library with a time-out
/// of 2000 ms, and is waited for at most 2000 times 20 ms (about 40 s): the request is abandoned,
/// and its reply, should it come later, is dropped.
inline constexpr std::uint32_t NoCompletionResult = 18;
/// CIP connection failure whose extended status is 0x0318: the route leads back to its
/// originator.
inline constexpr std::uint32_t RouteToSelfResult = 0xFFFF;
/// CIP connection refused because CIP Security is configured on the device.
inline constexpr std::uint32_t CipSecurityConfiguredResult = 0x1FFFF;
/// The device answered with success, but its reply ends before the fields the library must
/// read from it (an identity cut in its serial number, a product name shorter than its length
/// byte, an empty attribute value). Nothing is made up of what is missing.
inline constexpr std::uint32_t ShortReplyResult = 0x2FFFF;

}  // namespace VeskWrapper
