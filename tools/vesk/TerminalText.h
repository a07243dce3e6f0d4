// Text from the network (names, paths, values) made safe for a terminal line, and long paths
// made short enough for a message.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vesk {

// Control characters written as escapes ("\t", "\n", "\r", "\x1B", "\u0085"), so that a
// name cannot break a table row or a tree line, or drive the terminal. JSON needs none of
// this: it escapes them itself.
std::string printable(std::string_view text);

// Columns the text takes on a terminal: one per code point.
std::size_t displayWidth(std::string_view text);

// Messages name paths of at most this many characters; a longer one keeps its start and its
// end around "…".
inline constexpr std::size_t kMessagePathLimit = 200;
std::string shortened(std::string_view text);

}  // namespace vesk
