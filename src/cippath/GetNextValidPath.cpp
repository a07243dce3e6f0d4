#include "cippath/CPathParser.h"
#include "cippath/PathText.h"

namespace VeskWrapper {

namespace {

// Segment texts each followed by one blank; empty texts (an empty driver prefix, port
// placeholders) leave no blank either.
void appendSegmentText(std::u16string& out, std::u16string_view text) {
    if (!text.empty()) {
        out.append(text);
        out.push_back(u' ');
    }
}

// Room for segments [first, last) with a blank each, and a longer lead number.
std::size_t textLength(const std::vector<stPATH_SEGMENT>& segments, std::size_t first,
                       std::size_t last) {
    std::size_t length = 0;
    for (std::size_t i = first; i < last; ++i) {
        length += segments[i].strValue.size() + 2;
    }
    return length;
}

// A relative extended item goes into a combined path as port 2 with the extended-link-address
// bit: lead number 18, and no separate port token 2 before it.
constexpr std::u16string_view extendedPortTwoLead = u"18";
constexpr std::u16string_view portTwo = u"2";

// Appends the relative route from segment first on; false when a port stands last or before
// an extended item that it cannot carry.
bool appendRelativeRoute(std::u16string& out, const std::vector<stPATH_SEGMENT>& route,
                         std::size_t first) {
    for (std::size_t i = first; i < route.size(); ++i) {
        const stPATH_SEGMENT& segment = route[i];
        const bool last = i + 1 == route.size();
        const bool beforeExtendedItem = !last && route[i + 1].nType == SEG_EXT_LINK;
        if (segment.nType == SEG_EXT_LINK) {
            const std::size_t blank = segment.strValue.find(u' ');
            out.append(extendedPortTwoLead);
            if (blank != std::u16string::npos) {
                out.append(segment.strValue, blank);
            }
            out.push_back(u' ');
        } else if (segment.nType == SEG_PORT) {
            if (last || (beforeExtendedItem && segment.strValue != portTwo)) {
                return false;
            }
            if (!beforeExtendedItem) {
                appendSegmentText(out, segment.strValue);
            }
        } else {
            appendSegmentText(out, segment.strValue);
        }
    }
    return true;
}

}  // namespace

std::int32_t CPathParser::GetNextValidPath(std::u16string& strPath, std::int32_t& bContinue) {
    strPath.clear();
    if (bOffsetPath != 0) {
        bContinue = 0;
        if (vecFullPath.empty()) {
            return 0;
        }
        for (std::size_t i = 0; i + 1 < vecFullPath.size(); ++i) {
            appendSegmentText(strPath, vecFullPath[i].strValue);
        }
        strPath.append(CalculateOffset(vecFullPath.back()));
        return 1;
    }
    if (nNextPath >= nPathCount) {
        bContinue = 0;
        return 0;
    }

    // Candidate k: the primary path without its last k segments, then the relative route
    // without its first k segments.
    const std::size_t k = nNextPath;
    const std::size_t prefixCount = vecFullPath.size() > k ? vecFullPath.size() - k : 0;
    strPath.reserve(textLength(vecFullPath, 0, prefixCount) +
                    textLength(vecRelativePath, k, vecRelativePath.size()));
    for (std::size_t i = 0; i < prefixCount; ++i) {
        appendSegmentText(strPath, vecFullPath[i].strValue);
    }
    if (!appendRelativeRoute(strPath, vecRelativePath, k)) {
        strPath.clear();
        return 0;
    }
    cippath::trimWhiteSpaceInPlace(strPath);

    ++nNextPath;
    bContinue = nNextPath < nPathCount ? 1 : 0;
    return 1;
}

}  // namespace VeskWrapper
