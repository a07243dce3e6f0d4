/*
 * Judges CIP path text in two passes: first the blank-separated numbers are read into bytes, then
 * the port segments among them are followed to find the link addresses. The first fault found is
 * returned as a sentence, and nothing means that no fault was found. Judging stops at the first
 * segment that is not a port segment.
 */
#include "RouteCheck.h"

#include <charconv>
#include <vector>

#include "Joined.h"

namespace vesk {
namespace {

// Flag in a port segment's first byte. The byte 18 (0x12) has type 0, this flag set and port 2.
constexpr unsigned kExtendedLinkAddress = 0x10;
constexpr unsigned kSegmentTypeMask = 0xE0;  // port segments have type 0
constexpr unsigned kExtendedPort = 0x0F;

// A leading minus is let through, so that "-1" is reported as out of range and not as no number. A
// minus alone is no number.
bool isNumber(std::string_view text) {
    const std::size_t digits = !text.empty() && text.front() == '-' ? 1 : 0;
    return text.size() > digits &&
           text.find_first_not_of("0123456789", digits) == std::string_view::npos;
}

// A dotted address of digits: four parts, each 0 to 255. Other link addresses (names) are
// not judged.
std::optional<std::string> addressFault(std::string_view address) {
    if (address.empty() || address.find_first_not_of("0123456789.") != std::string_view::npos) {
        return std::nullopt;
    }
    int parts = 0;
    // The bound is <=, so that a dot at the end still yields an empty last part, which is a fault:
    // "10.10.0." fails here, not at the count.
    for (std::size_t at = 0; at <= address.size(); ++parts) {
        const std::size_t end = std::min(address.find('.', at), address.size());
        const std::string_view part = address.substr(at, end - at);
        unsigned value = 0;
        const auto [last, error] = std::from_chars(part.data(), part.data() + part.size(), value);
        // An overflowing part is caught by `error`, and one such as 256 by the comparison.
        if (part.empty() || error != std::errc() || last != part.data() + part.size() ||
            value > 255) {
            return joined({"address ", address, " has a part outside 0-255"});
        }
        at = end + 1;
    }
    if (parts != 4) {
        return joined({"address ", address, " does not have four parts"});
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> routeFault(std::string_view cipPath) {
    if (const auto bang = cipPath.find('!'); bang != std::string_view::npos) {
        cipPath.remove_prefix(bang + 1);
    }
    std::vector<unsigned> bytes;
    for (std::size_t at = 0; at < cipPath.size();) {
        if (cipPath[at] == ' ') {
            ++at;
            continue;
        }
        const std::size_t end = std::min(cipPath.find(' ', at), cipPath.size());
        const std::string_view token = cipPath.substr(at, end - at);
        unsigned value = 0;
        const auto [last, error] =
            std::from_chars(token.data(), token.data() + token.size(), value);
        // Comes before the range test, because from_chars also fails on words and on a minus sign,
        // and the two messages differ.
        if (!isNumber(token)) {
            return joined({"\"", token, "\" is not a number"});
        }
        if (token.front() == '-' || error != std::errc() || last != token.data() + token.size() ||
            value > 255) {
            return joined({"byte ", token, " is outside 0-255"});
        }
        bytes.push_back(value);
        at = end;
    }

    // Port segments: the port, then a link address byte or, with the extended flag, a length
    // and that many characters (and a pad byte to an even length).
    for (std::size_t at = 0; at < bytes.size();) {
        const unsigned segment = bytes[at++];
        if ((segment & kSegmentTypeMask) != 0) {
            return std::nullopt;  // not a port segment: the rest is not judged
        }
        // Skips the two bytes of the port number. This can move `at` past the end, which is why
        // the tests below use >= and not ==.
        if ((segment & 0x0F) == kExtendedPort) {
            at += 2;
        }
        if ((segment & kExtendedLinkAddress) == 0) {
            ++at;
            continue;
        }
        if (at >= bytes.size()) {
            return "a link address segment ends early";
        }
        const std::size_t length = bytes[at++];
        if (at + length > bytes.size()) {
            return "a link address segment ends early";
        }
        std::string address;
        for (std::size_t i = 0; i < length; ++i) {
            address.push_back(static_cast<char>(bytes[at + i]));
        }
        if (auto fault = addressFault(address)) {
            return fault;
        }
        at += length + length % 2;
    }
    return std::nullopt;
}

}  // namespace vesk
