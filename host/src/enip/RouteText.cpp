/*
 * Translates browse path texts into encoded routes. split cuts a text at the backslashes, and
 * appendHops takes the parts in pairs of port label and link, adding one port segment per pair. A
 * label left over at the end names a port and adds no segment: parsePortPath requires one,
 * resolveBrowsePath accepts it and keeps the route of its device.
 */
#include "enip/RouteText.h"

#include <charconv>

#include "dtl/dtl.h"
#include "model/Description.h"
#include "model/Epath.h"

namespace dtl::enip {
namespace {

constexpr uint8_t kEthernetPort = 2;
constexpr uint8_t kMaxPort = 14;

// A decimal number without sign or leading zeros, at most `max`.
std::optional<uint32_t> decimal(std::string_view text, uint32_t max) {
    uint32_t value = 0;
    auto [last, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Each test stops something else: "12a" ends early, a value beyond 32 bits sets the error, and
    // "04" is refused so that a number has a single spelling. A lone "0" passes.
    if (text.empty() || error != std::errc() || last != text.data() + text.size() || value > max ||
        (text.size() > 1 && text[0] == '0')) {
        return std::nullopt;
    }
    return value;
}

// Keeps empty parts and returns at least one part, even for an empty text, so callers may use the
// first without a check. The parts are views into `text`, which has to outlive them.
std::vector<std::string_view> split(std::string_view text) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        size_t end = text.find('\\', start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) {
            return parts;
        }
        start = end + 1;
    }
}

// Hops "<label>\<link>" from parts[from]; a trailing label alone is checked and its port
// returned in `lastPort`. A label is first looked up by `portOf` (with the path up to it),
// where there is one. False when a part does not read.
bool appendHops(const std::vector<std::string_view>& parts, size_t from,
                std::vector<uint8_t>& route, std::optional<uint8_t>& lastPort,
                const PortLookup& portOf = {}) {
    for (size_t at = from; at < parts.size(); at += 2) {
        std::optional<uint8_t> port;
        if (portOf) {
            std::string_view first = parts.front();
            std::string_view label = parts[at];
            // Spans from the start of the first part to the end of this label. This works because
            // all parts are views into one text: for "ENIP-1\x\A" the label "A" is looked up by
            // the whole path.
            port =
                portOf(std::string_view(first.data(), label.data() + label.size() - first.data()));
        }
        if (!port) {
            port = portNumber(parts[at]);
        }
        if (!port) {
            return false;
        }
        if (at + 1 == parts.size()) {
            lastPort = port;
            return true;
        }
        if (!appendHop(route, *port, parts[at + 1])) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<uint8_t> portNumber(std::string_view label) {
    if (label == "Backplane") {
        return 1;
    }
    if (label == "A") {
        return 2;
    }
    if (label == "B") {
        return 3;
    }
    auto number = decimal(label, kMaxPort);
    if (!number || *number == 0) {
        return std::nullopt;
    }
    return static_cast<uint8_t>(*number);
}

bool appendHop(std::vector<uint8_t>& route, uint8_t port, std::string_view link) {
    // A dotted address cannot pass as a slot, since decimal() accepts digits alone.
    if (auto slot = decimal(link, 0xFF)) {
        model::appendPortSegment(route, port, static_cast<uint8_t>(*slot));
        return true;
    }
    if (model::parseIpv4(link)) {
        model::appendPortSegment(route, port, link);
        return true;
    }
    return false;
}

std::optional<PortPath> parsePortPath(std::string_view text) {
    auto parts = split(text);
    // An even count ends in a link and so names no port. "Backplane\4\A" has three parts: the hop
    // out of port 1 to slot 4, then port 2.
    if (parts.size() % 2 == 0) {
        return std::nullopt;
    }
    PortPath path;
    std::optional<uint8_t> port;
    if (!appendHops(parts, 0, path.route, port) || !port) {
        return std::nullopt;
    }
    path.port = *port;
    path.parts.assign(parts.begin(), parts.end());
    return path;
}

int32_t resolveBrowsePath(std::string_view driverName, std::string_view path,
                          std::vector<uint8_t>& route, const PortLookup& portOf) {
    auto parts = split(path);
    if (parts[0] != driverName) {
        return DTL_E_UNKNOWN_PATH;
    }
    // Built aside so that the caller's route stays untouched when the path is refused.
    std::vector<uint8_t> result;
    if (parts.size() > 1) {
        if (!model::parseIpv4(parts[1])) {
            return DTL_E_UNKNOWN_PATH;
        }
        model::appendPortSegment(result, kEthernetPort, parts[1]);
        // Read and then ignored: a path ending in a port label stands for the device that has the
        // port.
        std::optional<uint8_t> trailingPort;
        if (!appendHops(parts, 2, result, trailingPort, portOf)) {
            return DTL_E_UNKNOWN_PATH;
        }
    }
    if (result.size() > DTL_DTSA_MAX_ROUTE) {
        return DTL_E_PATH_TOO_LONG;
    }
    route = std::move(result);
    return DTL_SUCCESS;
}

}  // namespace dtl::enip
