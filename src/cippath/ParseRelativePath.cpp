#include <algorithm>

#include "cippath/CPathParser.h"
#include "cippath/NumberReading.h"
#include "cippath/PathText.h"

namespace VeskWrapper {

namespace {

// From this lead number on a token may begin an extended link address item (a port segment
// value with the extended-link-address bit).
constexpr std::int32_t firstLeadNumber = 16;
constexpr std::uint32_t minimumAddressLength = 7;
constexpr std::uint32_t maximumAddressLength = 15;

// Characters that L two-digit codes take with their separating blanks, plus " 0" as the pad
// of an odd length.
std::size_t codesTextLength(std::uint32_t addressLength) {
    const std::size_t length = addressLength;
    return length % 2 == 0 ? 3 * length - 1 : 3 * length + 1;
}

}  // namespace

std::int32_t CPathParser::ParseFullPath(std::u16string_view strPath) {
    const std::size_t bang = strPath.find(u'!');
    const std::size_t routeStart = bang == std::u16string_view::npos ? 0 : bang + 1;
    vecFullPath.push_back({SEG_DRIVER, std::u16string(strPath.substr(0, routeStart))});
    return ParseRelativePath(cippath::trimWhiteSpace(strPath.substr(routeStart)), 1);
}

std::int32_t CPathParser::ParseRelativePath(std::u16string_view strPath,
                                            std::int32_t bFromFullPath) {
    std::vector<stPATH_SEGMENT>& segments = bFromFullPath != 0 ? vecFullPath : vecRelativePath;
    const bool primary = bFromFullPath != 0;
    // The primary route starts expecting a link address, so that its first token is a port
    // only when it is a single character.
    std::int32_t portExpected = primary ? 0 : 1;
    const std::size_t textEnd = strPath.size();
    std::size_t tokenStart = 0;
    // Every segment takes at least one blank-separated token.
    segments.reserve(segments.size() + 1 +
                     static_cast<std::size_t>(std::count(strPath.begin(), strPath.end(), u' ')));

    while (tokenStart < textEnd) {
        const std::size_t blank = strPath.find(u' ', tokenStart);
        if (blank == std::u16string_view::npos) {
            break;
        }
        const std::u16string_view token =
            cippath::trimWhiteSpace(strPath.substr(tokenStart, blank - tokenStart));
        const std::size_t afterBlank = blank + 1;
        if (token.empty()) {
            tokenStart = afterBlank;
            continue;
        }

        if (cippath::readLong(token) < firstLeadNumber) {
            if (primary && tokenStart == 0 && token.size() == 1) {
                segments.push_back({SEG_PORT, std::u16string(token)});
            } else {
                segments.push_back(
                    {portExpected != 0 ? SEG_PORT : SEG_LINK, std::u16string(token)});
                portExpected = portExpected != 0 ? 0 : 1;
            }
            tokenStart = afterBlank;
            continue;
        }

        // A lead number: the piece up to the next blank decides whether an extended item
        // follows (length 7 to 15), a port follows (below 7), or neither.
        const std::size_t lengthEnd = strPath.find(u' ', afterBlank);
        const std::u16string_view lengthToken =
            lengthEnd == std::u16string_view::npos
                ? std::u16string_view()
                : strPath.substr(afterBlank, lengthEnd - afterBlank);
        const std::uint32_t addressLength = lengthEnd == std::u16string_view::npos
                                                ? 0
                                                : cippath::readUnsignedLong(lengthToken, 10).value;
        const bool noItem =
            lengthEnd == std::u16string_view::npos || addressLength > maximumAddressLength;
        const bool linkThenPort = !noItem && addressLength < minimumAddressLength;

        std::size_t codesStart = 0;
        std::size_t codesLength = 0;
        if (!noItem && !linkThenPort) {
            codesStart = lengthEnd + 1;
            codesLength = codesTextLength(addressLength);
            if (textEnd - codesStart < codesLength) {
                return 0;
            }
        }
        if (!primary && portExpected != 0) {
            return 0;
        }

        if (noItem) {
            segments.push_back({SEG_LINK, std::u16string(token)});
            portExpected = 1;
            tokenStart = afterBlank;
        } else if (linkThenPort) {
            segments.push_back({SEG_LINK, std::u16string(token)});
            segments.push_back({SEG_PORT, std::u16string(lengthToken)});
            portExpected = 0;
            tokenStart = lengthEnd + 1;
        } else {
            if (portExpected != 0) {
                // The lead number holds the port; the placeholder keeps the segment count.
                segments.push_back({SEG_PORT, std::u16string()});
            }
            std::u16string item;
            item.reserve(token.size() + lengthToken.size() + codesLength + 2);
            item.append(token);
            item.push_back(u' ');
            item.append(lengthToken);
            item.push_back(u' ');
            item.append(strPath.substr(codesStart, codesLength));
            segments.push_back({SEG_EXT_LINK, std::move(item)});
            portExpected = 1;
            // The character after the codes is their separator and is not looked at.
            tokenStart = codesStart + codesLength + 1;
        }
    }

    if (tokenStart < textEnd) {
        segments.push_back(
            {portExpected != 0 ? SEG_PORT : SEG_LINK, std::u16string(strPath.substr(tokenStart))});
        portExpected = portExpected != 0 ? 0 : 1;
    }
    return portExpected;
}

}  // namespace VeskWrapper
