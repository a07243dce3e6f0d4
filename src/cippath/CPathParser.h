// Composes a primary CIP path with a relative path into candidate combined paths.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cippath/PathSegment.h"

namespace VeskWrapper {

// One object serves one composition: Initialize once, then GetNextValidPath until bContinue
// is 0 or it returns 0. Operations return 1 for success and 0 for failure.
class CPathParser {
public:
    // Checks a relative path as written and appends its blank-separated byte-value form
    // (first dotted address encoded as an extended link address item) to strOutput.
    // strOutput is unchanged on 0.
    static std::int32_t PreProcessPath(std::u16string_view strRawPath, std::u16string& strOutput);

    // Preprocesses and parses the relative path, then parses the primary path.
    std::int32_t Initialize(std::u16string_view strPrimaryPath,
                            std::u16string_view strRelativePath);
    // Appends the driver segment and the primary route's segments to vecFullPath.
    std::int32_t ParseFullPath(std::u16string_view strPath);
    // Parses a route into vecFullPath (bFromFullPath non-zero) or vecRelativePath; returns the
    // final port-expected flag, so 1 only for a route that ends after an address.
    std::int32_t ParseRelativePath(std::u16string_view strPath, std::int32_t bFromFullPath);

    // Writes the next candidate into strPath; bContinue tells whether another one follows.
    std::int32_t GetNextValidPath(std::u16string& strPath, std::int32_t& bContinue);
    // The text that replaces the primary path's last segment ps in the offset candidate.
    std::u16string CalculateOffset(stPATH_SEGMENT ps) const;

    std::int32_t bInitialized = 0;
    std::int32_t bOffsetPath = 0;
    std::uint32_t nPathCount = 0;
    std::uint32_t nNextPath = 0;
    std::vector<stPATH_SEGMENT> vecFullPath;
    std::vector<stPATH_SEGMENT> vecRelativePath;
};

}  // namespace VeskWrapper
