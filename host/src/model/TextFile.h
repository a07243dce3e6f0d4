// Reads a whole text file of the configuration or a network description, at most 64 MiB.
#pragma once

#include <filesystem>
#include <string>

namespace dtl::model {

// The file's text; false with the reason when it cannot be read or is too large (the caller
// names the file).
bool readTextFile(const std::filesystem::path& path, std::string& text, std::string& error);

}  // namespace dtl::model
