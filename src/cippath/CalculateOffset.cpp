#include <algorithm>

#include "cippath/CPathParser.h"
#include "cippath/NumberReading.h"
#include "cippath/PathText.h"

namespace VeskWrapper {

namespace {

constexpr std::int32_t fullStopCode = 46;
constexpr std::size_t minimumPartDigits = 3;

// Sums wrap as 32-bit signed arithmetic does.
std::int32_t addWrapping(std::int64_t value, std::int64_t amount) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value + amount));
}

// Moves the last part of the dotted address held in an extended link address item
// ("lead length codes [pad]"); its length and pad follow the new text. An item without a
// full stop among its codes has no last part and is returned unchanged.
std::u16string offsetExtendedItem(const std::u16string& item, std::int64_t amount) {
    const std::size_t leadEnd = item.find(u' ');
    const std::size_t lengthEnd =
        leadEnd == std::u16string::npos ? leadEnd : item.find(u' ', leadEnd + 1);
    if (lengthEnd == std::u16string::npos) {
        return item;
    }
    const std::size_t codesStart = lengthEnd + 1;

    // The last code 46 among the codes, searched from the end.
    std::size_t tokenEnd = item.size();
    std::size_t tokenBegin = tokenEnd;
    for (;;) {
        tokenBegin = tokenEnd;
        while (tokenBegin > codesStart && item[tokenBegin - 1] != u' ') {
            --tokenBegin;
        }
        const std::u16string_view code(item.data() + tokenBegin, tokenEnd - tokenBegin);
        if (cippath::readLong(code) == fullStopCode) {
            break;
        }
        if (tokenBegin == codesStart) {
            return item;
        }
        tokenEnd = tokenBegin - 1;
    }

    std::u16string_view tail;
    if (tokenEnd < item.size()) {
        tail = std::u16string_view(item).substr(tokenEnd + 1);
    }
    if (tail.ends_with(u" 0")) {
        tail.remove_suffix(2);
    }

    // Every code of the last part is one character of it (normally one to three digits).
    std::u16string oldPart;
    std::size_t position = 0;
    while (position < tail.size()) {
        const std::size_t end = std::min(tail.find(u' ', position), tail.size());
        if (end > position) {
            oldPart.push_back(
                static_cast<char16_t>(cippath::readLong(tail.substr(position, end - position))));
        }
        position = end + 1;
    }
    const std::size_t oldDigitCount = oldPart.size();
    if (oldPart.size() < minimumPartDigits) {
        oldPart.insert(0, minimumPartDigits - oldPart.size(), u'0');
    }
    const std::u16string newPart =
        cippath::decimalText(addWrapping(cippath::readLong(oldPart), amount));

    // The length is the item's second number; only that number changes.
    const std::u16string_view lengthToken =
        std::u16string_view(item).substr(leadEnd + 1, lengthEnd - leadEnd - 1);
    const std::int64_t oldLength = cippath::readUnsignedLong(lengthToken, 10).value;
    const std::int64_t newLength = oldLength - static_cast<std::int64_t>(oldDigitCount) +
                                   static_cast<std::int64_t>(newPart.size());

    std::u16string result;
    result.reserve(item.size() + 3 * newPart.size() + 4);
    result.append(item, 0, leadEnd + 1);
    if (newLength != oldLength) {
        cippath::appendDecimal(result, newLength);
    } else {
        result.append(lengthToken);
    }
    result.append(item, lengthEnd, tokenBegin - lengthEnd);
    result.append(u"46 ");
    cippath::appendCharacterCodes(result, newPart);
    if (newLength % 2 != 0) {
        result.append(u" 0");
    }
    return result;
}

}  // namespace

std::u16string CPathParser::CalculateOffset(stPATH_SEGMENT ps) const {
    std::int64_t amount = 0;
    if (!vecRelativePath.empty()) {
        amount = cippath::readLong(vecRelativePath.front().strValue);
        if (vecRelativePath.front().nType == SEG_OFFSET_MINUS) {
            amount = -amount;
        }
    }
    if (ps.nType != SEG_EXT_LINK) {
        return cippath::decimalText(addWrapping(cippath::readLong(ps.strValue), amount));
    }
    return offsetExtendedItem(ps.strValue, amount);
}

}  // namespace VeskWrapper
