/*
 * Reads a file in one go, byte for byte, once its size is known to be within the limit, and hands
 * back a reason as text when that fails.
 */
#include "model/TextFile.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace dtl::model {
namespace {

constexpr std::uintmax_t kMaxFileBytes = 64u << 20;

}  // namespace

bool readTextFile(const std::filesystem::path& path, std::string& text, std::string& error) {
    std::error_code code;
    // With `code` passed, a missing file is reported there instead of thrown.
    auto size = std::filesystem::file_size(path, code);
    if (code) {
        error = code.message();
        return false;
    }
    if (size > kMaxFileBytes) {
        error = "larger than 64 MiB";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    // An empty file passes: inserting nothing sets the fail bit of `content`, not of `in`.
    if (!in) {
        error = std::strerror(errno);
        return false;
    }
    text = content.str();
    return true;
}

}  // namespace dtl::model
