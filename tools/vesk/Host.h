// How the tool meets the provider: exit statuses, the children time-out, the check that the
// host library answers, and the one-line failure messages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "VeskWrapper/BrowseProvider.h"

namespace vesk {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// Time-out of the first children call of each listing, in the host library's unit (ms). A
// scan that takes longer ends in the library's retry series.
inline constexpr std::uint32_t kChildrenTimeoutMs = 3000;

// GetChildren for the tool: a provider that is not initialised leaves `result` alone, so it
// starts as "not initialised" and a missing host library reads as result 19.
std::vector<VeskWrapper::SNodeInfo> listChildren(VeskWrapper::BrowseProvider& provider,
                                                 const std::u16string& path, std::uint32_t& result);

// 0 when the host library answers a listing of the browse tree's root, else its result.
std::uint32_t hostStatus(VeskWrapper::BrowseProvider& provider);

// A result code and its meaning; for 19, whether the host library did not load at all (and
// why) or is loaded but not initialised.
std::string resultText(std::uint32_t result);

// Why an operation gave no answer: the one-line message, and the library's result code when
// it gave one. The commands print it; `vesk serve` answers it as an error body.
struct Failure {
    std::string message;
    std::optional<std::uint32_t> result;
};

// "<what>: result <code and meaning>"; for an unknown path (34) the line goes on with the
// path's nearest known part.
Failure failure(std::string_view what, std::uint32_t result);
Failure failureAt(std::string_view what, const std::string& path, std::uint32_t result);

// Prints "vesk: <message>" on standard error; returns kExitFailed.
int report(const Failure& failure);

// Prints "vesk: <what>: result <code and meaning>" on standard error; returns kExitFailed.
int fail(std::string_view what, std::uint32_t result);
// fail() for an operation on `path`: for an unknown path (34) the line goes on with the
// path's nearest known part.
int failAt(std::string_view what, const std::string& path, std::uint32_t result);
// Prints "vesk: <line>" on standard error; returns kExitFailed.
int fail(std::string_view line);

// A text for messages, in double quotes, shortened when long, control characters escaped.
std::string quoted(const std::string& text);
// A walk's path for messages: quoted, or "the root of the browse tree".
std::string quotedPath(const std::string& path);

// Text of the interface as UTF-8 for the terminal; an absent text is empty.
std::string utf8(const VeskWrapper::OptionalText& text);

}  // namespace vesk
