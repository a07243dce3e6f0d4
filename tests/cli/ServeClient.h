// vesk serve started for a test on a free loopback port, and a client of it.
#pragma once

#include <httplib.h>

#include <string>
#include <vector>

#include "RunVesk.h"

namespace cli {

class Server {
public:
    // `vesk serve --listen 127.0.0.1:0` with the environment, until the URL is printed.
    explicit Server(const std::vector<std::string>& environment,
                    const std::vector<std::string>& extraArguments = {});

    bool started() const { return port > 0; }
    // "127.0.0.1:PORT", as the Host header names it.
    std::string host() const;
    // What it wrote, for failure messages.
    std::string log() const;

    // A client of it; its waits bounded.
    httplib::Client client() const;
    // GET `target`, with `path` as the path parameter when it is not empty.
    httplib::Result get(const std::string& target, const std::string& path) const;

    // Ctrl-C: its exit status.
    int stop();

private:
    Background process;
    int port = 0;
};

}  // namespace cli
