#include "RouteReadable.h"

#include <charconv>

#include "RouteCheck.h"

namespace vesk {
namespace {

constexpr unsigned kSegmentTypeMask = 0xE0;  // port segments have type 0
constexpr unsigned kExtendedLinkAddress = 0x10;
constexpr unsigned kPortMask = 0x0F;
constexpr unsigned kExtendedPort = 0x0F;  // the port number follows in two bytes
// Changes only the wording: a plain link number behind this port is called a slot.
constexpr unsigned kBackplanePort = 1;

// The bytes after the "!", known to be numbers 0 to 255 (routeFault has said so).
std::vector<unsigned> routeBytes(std::string_view text) {
    std::vector<unsigned> bytes;
    for (std::size_t at = 0; at < text.size();) {
        if (text[at] == ' ') {
            ++at;
            continue;
        }
        const std::size_t end = std::min(text.find(' ', at), text.size());
        unsigned value = 0;
        std::from_chars(text.data() + at, text.data() + end, value);
        bytes.push_back(value);
        at = end;
    }
    return bytes;
}

}  // namespace

bool isCipPathText(std::string_view text) {
    const std::size_t bang = text.find('!');
    // The end is tested first, so no character past it is read. "SIM-1!" and "SIM-1! 1 4" pass,
    // "VM!SIM-1" does not.
    return bang != std::string_view::npos && (bang + 1 == text.size() || text[bang + 1] == ' ');
}

// `fault` is set only when nothing is returned; on success it keeps what it held.
std::optional<ReadRoute> readRoute(std::string_view cipPath, std::string& fault) {
    if (!isCipPathText(cipPath)) {
        fault = "not CIP path text (a driver name, \"!\", then route bytes)";
        return std::nullopt;
    }
    if (auto problem = routeFault(cipPath)) {
        fault = *problem;
        return std::nullopt;
    }
    const std::size_t bang = cipPath.find('!');
    ReadRoute route;
    route.driver = std::string(cipPath.substr(0, bang));
    const std::vector<unsigned> bytes = routeBytes(cipPath.substr(bang + 1));
    std::size_t at = 0;
    while (at < bytes.size() && (bytes[at] & kSegmentTypeMask) == 0) {
        const unsigned segment = bytes[at++];
        RouteHop hop;
        hop.port = segment & kPortMask;
        if (hop.port == kExtendedPort) {
            if (at + 2 > bytes.size()) {
                fault = "a port segment ends early";
                return std::nullopt;
            }
            // The low byte comes first: 44 and 1 give 44 + 256 = 300.
            hop.port = bytes[at] | bytes[at + 1] << 8;
            at += 2;
        }
        if ((segment & kExtendedLinkAddress) != 0) {
            // routeFault has checked that the address's bytes are there.
            const std::size_t length = bytes[at++];
            hop.address = true;
            for (std::size_t i = 0; i < length; ++i) {
                hop.link.push_back(static_cast<char>(bytes[at + i]));
            }
            at += length + length % 2;
        } else if (at < bytes.size()) {
            hop.link = std::to_string(bytes[at++]);
        } else {
            fault = "a port segment ends early";
            return std::nullopt;
        }
        route.hops.push_back(std::move(hop));
    }
    // If the pad byte after the last address is absent, `at` stands one past the end; the minimum
    // keeps the iterator within the vector.
    route.rest.assign(bytes.begin() + static_cast<std::ptrdiff_t>(std::min(at, bytes.size())),
                      bytes.end());
    return route;
}

std::string readableRoute(const ReadRoute& route) {
    std::string text;
    for (const RouteHop& hop : route.hops) {
        text += text.empty() ? "" : ", ";
        text += "port " + std::to_string(hop.port) + ' ';
        if (!hop.address) {
            text += hop.port == kBackplanePort ? "slot " : "link ";
        }
        text += hop.link;
    }
    // Without hops the text starts with "bytes", as in "bytes 32 2"; after hops it goes on with ",
    // then bytes 32 2".
    if (!route.rest.empty()) {
        text += text.empty() ? "bytes" : ", then bytes";
        for (const unsigned byte : route.rest) {
            text += ' ' + std::to_string(byte);
        }
    }
    return text.empty() ? "no hops" : text;
}

}  // namespace vesk
