// Writes a file so that a reader sees either nothing or all of it: a temporary file beside it,
// then a rename over the name.
#pragma once

#include <string>

namespace devsim {

// False, with the reason in `error`, when the file could not be written.
bool writeFileAtomically(const std::string& path, const std::string& text, std::string& error);

}  // namespace devsim
