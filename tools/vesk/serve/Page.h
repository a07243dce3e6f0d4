// The page's files, embedded in the binary at build time (EmbedPage.cmake writes them into a
// source file): nothing is fetched from elsewhere.
#pragma once

#include <string_view>

namespace vesk::serve {

struct PageFile {
    std::string_view target;  // "/", "/app.js", "/app.css"
    std::string_view contentType;
    std::string_view content;
};

// The file served at `target`, or null.
const PageFile* pageFile(std::string_view target);

}  // namespace vesk::serve
