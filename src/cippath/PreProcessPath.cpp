#include <algorithm>

#include "cippath/CPathParser.h"
#include "cippath/NumberReading.h"
#include "cippath/PathText.h"

namespace VeskWrapper {

namespace {

using cippath::isWholeUnsignedNumber;

constexpr std::u16string_view tokenSeparators = u" ,\t";

// Every token after the first, without its full stops, has to read as one decimal number once
// all of them are put together; only blanks and commas separate here, so a tab does not.
bool passesDigitCheck(std::u16string_view rawPath) {
    const std::size_t firstSeparator = rawPath.find_first_of(u" ,");
    const std::u16string_view rest =
        firstSeparator == std::u16string_view::npos ? rawPath : rawPath.substr(firstSeparator + 1);
    std::u16string digits;
    digits.reserve(rest.size());
    for (const char16_t c : rest) {
        if (c != u' ' && c != u',' && c != u'.') {
            digits.push_back(c);
        }
    }
    return digits.empty() || isWholeUnsignedNumber(digits, 10);
}

struct TokenScan {
    bool anyToken = false;
    std::u16string_view dottedToken;  // empty when no token holds a full stop
};

TokenScan findDottedToken(std::u16string_view rawPath) {
    TokenScan scan;
    std::size_t position = rawPath.find_first_not_of(tokenSeparators);
    while (position != std::u16string_view::npos) {
        const std::size_t end =
            std::min(rawPath.find_first_of(tokenSeparators, position), rawPath.size());
        const std::u16string_view token = rawPath.substr(position, end - position);
        scan.anyToken = true;
        if (token.find(u'.') != std::u16string_view::npos) {
            scan.dottedToken = token;
            return scan;
        }
        position = rawPath.find_first_not_of(tokenSeparators, end);
    }
    return scan;
}

// Four parts from 0 to 255, each with the base its beginning selects (0x hex, 0 octal).
bool isDottedAddress(std::u16string_view token) {
    if (std::count(token.begin(), token.end(), u'.') != 3) {
        return false;
    }
    int parts = 0;
    std::size_t position = 0;
    while (position <= token.size()) {
        const std::size_t end = std::min(token.find(u'.', position), token.size());
        const std::u16string_view part = token.substr(position, end - position);
        position = end + 1;
        if (part.empty()) {
            continue;
        }
        if (!isWholeUnsignedNumber(part, 0)) {
            return false;
        }
        const auto value = static_cast<std::int32_t>(cippath::readUnsignedLong(part, 0).value);
        if (value < 0 || value > 255) {
            return false;
        }
        ++parts;
    }
    return parts == 4;
}

// An extended link address item with the provisional lead number 16: length, character
// codes, and a pad 0 for an odd length.
std::u16string encodeDottedAddress(std::u16string_view token) {
    std::u16string item = u"16 ";
    cippath::appendDecimal(item, static_cast<std::int64_t>(token.size()));
    item.push_back(u' ');
    cippath::appendCharacterCodes(item, token);
    if (token.size() % 2 != 0) {
        item.append(u" 0");
    }
    return item;
}

}  // namespace

std::int32_t CPathParser::PreProcessPath(std::u16string_view strRawPath,
                                         std::u16string& strOutput) {
    if (!passesDigitCheck(strRawPath)) {
        return 0;
    }
    const TokenScan scan = findDottedToken(strRawPath);
    if (!scan.anyToken) {
        return 0;
    }
    std::u16string encoding;
    if (!scan.dottedToken.empty()) {
        if (!isDottedAddress(scan.dottedToken)) {
            return 0;
        }
        encoding = encodeDottedAddress(scan.dottedToken);
    }

    // Accepted from here on. Every occurrence of the address text is replaced, also inside a
    // longer token; the address holds no comma, so commas can become blanks in the same pass.
    const std::size_t outputStart = strOutput.size();
    strOutput.reserve(outputStart + strRawPath.size() + encoding.size());
    std::size_t position = 0;
    while (position < strRawPath.size()) {
        const std::size_t match = encoding.empty() ? std::u16string_view::npos
                                                   : strRawPath.find(scan.dottedToken, position);
        const std::size_t copyEnd = std::min(match, strRawPath.size());
        strOutput.append(strRawPath.substr(position, copyEnd - position));
        position = copyEnd;
        if (match != std::u16string_view::npos) {
            strOutput.append(encoding);
            position += scan.dottedToken.size();
        }
    }
    std::replace(strOutput.begin() + static_cast<std::ptrdiff_t>(outputStart), strOutput.end(),
                 u',', u' ');
    return 1;
}

}  // namespace VeskWrapper
