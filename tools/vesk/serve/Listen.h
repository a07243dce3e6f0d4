// The address vesk serve listens on, and the Host header values that name it.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vesk::serve {

struct ListenAddress {
    std::string host;  // "127.0.0.1", "::1"
    int port = 0;      // 0: a free port
    bool ipv6 = false;
    bool loopback = false;
};

// "ADDR:PORT" with ADDR an IPv4 address, "[IPv6]" or "localhost" (127.0.0.1); ADDR alone
// keeps the default port. An address for every interface (0.0.0.0, ::) is refused: a request
// has to name the one address it was sent to. Empty with `problem` set when not such text.
std::optional<ListenAddress> parseListen(const std::string& text, std::string& problem);

// The address as a URL writes it: "127.0.0.1", "[::1]".
std::string urlHost(const ListenAddress& address);
// The Host header values a browser sends to this server on `port`: the address, and
// "localhost" when it is loopback.
std::vector<std::string> hostNames(const ListenAddress& address, int port);

}  // namespace vesk::serve
