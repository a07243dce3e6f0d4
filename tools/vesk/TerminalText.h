// Text from the network (names, paths, values) made safe for a terminal line, and long paths
// made short enough for a message.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vesk {

// Characters that a name could use to break a line, drive the terminal, or reorder or hide
// the text around it: the C0 and C1 controls and DEL, and every format character (Unicode
// general category Cf: the bidirectional embeddings, overrides, isolates and marks, the
// zero-width characters, the byte order mark, the invisible operators, the interlinear
// annotation characters, the tag characters, ...) with the line and paragraph separators
// U+2028 and U+2029.
bool isHiddenCodePoint(char32_t c);

// Text with those characters written as escapes ("\t", "\n", "\r", "\x1B", "\u0085",
// "\u202E", "\U000E0041"), so that a name cannot break a table row or a tree line, drive the
// terminal, or reorder or hide text in its row. Everything else, and bytes that are not
// UTF-8, are kept as they are.
std::string printable(std::string_view text);

// JSON text with those characters from DEL up (DEL, the C1 controls, the format characters
// and the separators) written as JSON escapes ("\u202E", "\uDB40\uDC41"): a parser reads the
// same strings, a terminal shows them in place. The JSON writer escapes the C0 controls itself.
std::string jsonSafe(std::string_view json);

// Columns the text takes on a terminal: one per code point.
std::size_t displayWidth(std::string_view text);

// Messages name paths of at most this many characters; a longer one keeps its start and its
// end around "…".
inline constexpr std::size_t kMessagePathLimit = 200;
std::string shortened(std::string_view text);

}  // namespace vesk
