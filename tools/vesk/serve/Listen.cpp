/*
 * Turns listen text into a checked address, and that address back into the names used in a URL and
 * in a Host header. parseListen splits host from port, tests both with the small predicates and
 * sets the ipv6 and loopback flags; urlHost and hostNames rely on those flags and check nothing
 * again.
 */
#include "Listen.h"

#include <cctype>

namespace vesk::serve {
namespace {

constexpr int kDefaultPort = 8080;

// Five digits at most keeps std::stoi within int: "99999" passes here and is refused by the
// caller's own limit.
bool digits(const std::string& text) {
    return !text.empty() && text.size() <= 5 &&
           text.find_first_not_of("0123456789") == std::string::npos;
}

// Four decimal numbers of 0-255, dot-separated, without leading zeros.
bool ipv4(const std::string& text) {
    std::size_t start = 0;
    for (int part = 0; part < 4; ++part) {
        // The last part runs to the end of the text, so in "1.2.3.4.5" it is "4.5", which digits()
        // refuses.
        const std::size_t end = part < 3 ? text.find('.', start) : text.size();
        if (end == std::string::npos) {
            return false;
        }
        const std::string number = text.substr(start, end - start);
        if (!digits(number) || number.size() > 3 || (number.size() > 1 && number[0] == '0') ||
            std::stoi(number) > 255) {
            return false;
        }
        start = end + 1;
    }
    return true;
}

// The dot is let through for addresses that end in IPv4 form, such as ::ffff:1.2.3.4.
bool ipv6(const std::string& text) {
    return text.find(':') != std::string::npos && text.size() <= 45 &&
           text.find_first_not_of("0123456789abcdefABCDEF:.") == std::string::npos;
}

}  // namespace

std::optional<ListenAddress> parseListen(const std::string& text, std::string& problem) {
    ListenAddress out;
    std::string host = text;
    std::optional<std::string> port;
    if (!text.empty() && text[0] == '[') {
        const std::size_t close = text.find(']');
        if (close == std::string::npos) {
            problem = "an IPv6 address is written in brackets: [::1]:8080";
            return std::nullopt;
        }
        host = text.substr(1, close - 1);
        // "[::1]" leaves the port unset and gets the default; "[::1]:" gives an empty port, which
        // digits() refuses.
        if (close + 1 < text.size()) {
            if (text[close + 1] != ':') {
                problem = "expected ADDR:PORT";
                return std::nullopt;
            }
            port = text.substr(close + 2);
        }
        out.ipv6 = true;
        if (!ipv6(host)) {
            problem = "not an IPv6 address";
            return std::nullopt;
        }
    } else if (const std::size_t colon = text.rfind(':'); colon != std::string::npos) {
        // An IPv6 address without brackets ends up here too: "::1" splits into host ":" and port
        // "1", and the host then fails ipv4().
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    if (!port) {
        out.port = kDefaultPort;
    } else if (!digits(*port) || std::stoi(*port) > 65535) {
        problem = "the port is a number from 0 to 65535 (0: a free one)";
        return std::nullopt;
    } else {
        out.port = std::stoi(*port);
    }
    // Must come before the ipv4() check, which takes no names.
    if (host == "localhost") {
        host = "127.0.0.1";
    }
    if (!out.ipv6 && !ipv4(host)) {
        problem = "not an IPv4 address, [IPv6] or localhost";
        return std::nullopt;
    }
    // Only zeros and colons are left in any spelling of the IPv6 address for all interfaces, "::"
    // as well as "0:0::0".
    if (host == "0.0.0.0" || (out.ipv6 && host.find_first_not_of(":0") == std::string::npos)) {
        problem =
            "listen on one address, not on all of them: each request is checked for "
            "naming the address it was sent to";
        return std::nullopt;
    }
    out.host = host;
    out.loopback = out.ipv6 ? host == "::1" : host.rfind("127.", 0) == 0;
    return out;
}

std::string urlHost(const ListenAddress& address) {
    if (!address.ipv6) {
        return address.host;
    }
    std::string out(1, '[');
    out += address.host;
    out += ']';
    return out;
}

// The port is passed separately because address.port may be 0, while a Host header carries the
// port really bound.
std::vector<std::string> hostNames(const ListenAddress& address, int port) {
    std::string suffix(1, ':');
    suffix += std::to_string(port);
    std::vector<std::string> out{urlHost(address) + suffix};
    if (address.loopback) {
        out.push_back(std::string("localhost") + suffix);
    }
    return out;
}

}  // namespace vesk::serve
