/*
 * Reads host texts in layers: `parseNumber` takes one decimal number, `parseIpv4` four of them,
 * `parseHostRange` an address with an optional prefix, and `checkHosts` a whole list against the
 * common limit. The upper two explain a refusal in `fault`, which is written only on failure, so
 * it means something only after one.
 */
#include "HostList.h"

#include <charconv>

#include "Joined.h"

namespace vesk {
namespace {

constexpr std::uint32_t kMinPrefix = 16;
constexpr std::uint32_t kMaxPrefix = 32;

bool parseNumber(std::string_view text, std::uint32_t max, std::uint32_t& value) {
    // Five digits make at most 99999, so the value cannot overflow before it is compared with
    // `max`. "0" passes, "010" does not.
    if (text.empty() || text.size() > 5 || (text.size() > 1 && text.front() == '0')) {
        return false;
    }
    const auto [last, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && last == text.data() + text.size() && value <= max;
}

}  // namespace

std::optional<std::uint32_t> parseIpv4(std::string_view text) {
    std::uint32_t address = 0;
    for (int part = 0; part < 4; ++part) {
        // The last part takes all the remaining text, so "1.2.3.4.5" leaves "4.5", which
        // parseNumber refuses at the dot.
        const std::size_t dot = part < 3 ? text.find('.') : text.size();
        std::uint32_t value = 0;
        if (dot == std::string_view::npos || !parseNumber(text.substr(0, dot), 255, value)) {
            return std::nullopt;
        }
        address = address << 8 | value;
        text.remove_prefix(part < 3 ? dot + 1 : dot);
    }
    return address;
}

std::string ipv4Text(std::uint32_t address) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        text.append(std::to_string(address >> shift & 0xFF)).append(shift > 0 ? "." : "");
    }
    return text;
}

std::optional<HostRange> parseHostRange(std::string_view text, std::string& fault) {
    const std::size_t slash = text.find('/');
    const auto address = parseIpv4(text.substr(0, slash));
    const std::string quoted = joined({"\"", text, "\""});
    if (!address) {
        fault = quoted +
                " is not a dotted IPv4 address (four numbers 0 to 255, no leading "
                "zeros) or a range such as 127.10.0.0/24";
        return std::nullopt;
    }
    if (slash == std::string_view::npos) {
        return HostRange{*address, *address};
    }
    std::uint32_t prefix = 0;
    if (!parseNumber(text.substr(slash + 1), kMaxPrefix, prefix) || prefix < kMinPrefix) {
        fault = joined({quoted, ": a range's prefix is /16 to /32"});
        return std::nullopt;
    }
    const std::uint32_t hostBits =
        prefix == kMaxPrefix ? 0 : (std::uint32_t{1} << (32 - prefix)) - 1;
    if ((*address & hostBits) != 0) {
        fault = joined({quoted, ": the address has bits set below the prefix (the range starts at ",
                        ipv4Text(*address & ~hostBits), ")"});
        return std::nullopt;
    }
    return HostRange{*address, *address | hostBits};
}

bool checkHosts(const std::vector<std::string>& texts, std::string& fault) {
    std::uint64_t addresses = 0;
    for (const std::string& text : texts) {
        const auto range = parseHostRange(text, fault);
        if (!range) {
            return false;
        }
        // Both ends count, hence the 1: a single /16 gives exactly 65536 and passes, and one more
        // address is refused. Overlapping ranges are counted each time they are named.
        addresses += std::uint64_t{range->last} - range->first + 1;
        if (addresses > kMaxHostAddresses) {
            fault =
                joined({"more than 65536 addresses in all the hosts together (at \"", text, "\")"});
            return false;
        }
    }
    return true;
}

}  // namespace vesk
