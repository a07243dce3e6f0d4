#include <algorithm>

#include "cippath/CPathParser.h"

namespace VeskWrapper {

std::int32_t CPathParser::Initialize(std::u16string_view strPrimaryPath,
                                     std::u16string_view strRelativePath) {
    vecFullPath.clear();
    vecRelativePath.clear();

    std::u16string relative;
    if (PreProcessPath(strRelativePath, relative) == 0) {
        return 0;
    }
    if (relative.starts_with(u'+') || relative.starts_with(u'-')) {
        bOffsetPath = 1;
        // Only the number right after the sign counts later; the rest rides along.
        vecRelativePath.push_back(
            {relative.front() == u'+' ? SEG_OFFSET_PLUS : SEG_OFFSET_MINUS, relative.substr(1)});
    } else if (ParseRelativePath(relative, 0) == 0) {
        return 0;
    }
    // Commas and dotted addresses mean nothing in a primary path: it is parsed as it stands.
    if (ParseFullPath(strPrimaryPath) == 0) {
        return 0;
    }
    nPathCount = std::min(static_cast<std::uint32_t>(vecFullPath.size()),
                          static_cast<std::uint32_t>(vecRelativePath.size()) + 1);
    bInitialized = 1;
    return 1;
}

}  // namespace VeskWrapper
