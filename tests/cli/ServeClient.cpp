/*
 * Runs vesk serve through a Background, learns from its printed URL which port it got and hands
 * out HTTP clients for that port; if the start fails, the port stays 0 and started() is false.
 */
#include "ServeClient.h"

#include <chrono>

namespace cli {
namespace {

constexpr auto kWait = std::chrono::seconds(30);

}  // namespace

Server::Server(const std::vector<std::string>& environment,
               const std::vector<std::string>& extraArguments) {
    std::vector<std::string> arguments{"serve", "--listen", "127.0.0.1:0"};
    arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
    const std::string prefix = "http://127.0.0.1:";
    // This text follows the port in the printed line, so the port is complete once it appears.
    if (!process.start(arguments, environment, "/ (Ctrl-C stops)")) {
        return;
    }
    const std::string& out = process.out();
    const std::size_t at = out.find(prefix);
    if (at != std::string::npos) {
        // stoi stops at the slash: "43127/ (Ctrl-C stops)" gives 43127.
        port = std::stoi(out.substr(at + prefix.size()));
    }
}

std::string Server::host() const {
    return "127.0.0.1:" + std::to_string(port);
}

std::string Server::log() const {
    return "standard output: " + process.out() + "\nstandard error: " + process.err();
}

httplib::Client Server::client() const {
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(kWait);
    client.set_read_timeout(kWait);
    client.set_write_timeout(kWait);
    return client;
}

httplib::Result Server::get(const std::string& target, const std::string& path) const {
    // A client per call, so threads can call get() at once.
    httplib::Client c = client();
    if (path.empty()) {
        return c.Get(target);
    }
    return c.Get(target, httplib::Params{{"path", path}}, httplib::Headers{});
}

int Server::stop() {
    return process.stop();
}

}  // namespace cli
