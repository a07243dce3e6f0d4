// The HTTP server under vesk serve, as the routes see it: requests in, responses out, whatever
// library carries them. Each platform's build has one implementation of serveHttp().
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk::serve {

struct HttpRequest {
    std::string method;
    std::string path;                          // the target's path, decoded
    std::map<std::string, std::string> query;  // parameters, decoded; the first of each name
    std::string host;                          // the Host header ("" when absent)
    std::size_t headerCount = 0;
};

// Writes one piece of a streamed body; false once the client has gone or the server stops.
using BodyWriter = std::function<bool(std::string_view piece)>;

struct HttpResponse {
    int status = 200;
    std::string contentType;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Set: the body is written piece by piece as it comes (chunked), and `body` is unused.
    std::function<void(const BodyWriter& write)> stream;
};

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpService {
    // Sent with every response, also the server library's own refusals.
    HeaderList everyResponse;
    std::function<HttpResponse(const HttpRequest&)> handler;
    // The body of a refusal that the server library makes itself before a request reaches the
    // handler (a request line or a header line too long): by its status.
    std::function<HttpResponse(int status)> refusal;
};

// Serves on `host`:`port` (0: a free port) until `stop` becomes true. Calls `listening(port)`
// once the socket listens. Returns false, with `error` set, when it cannot listen.
bool serveHttp(const std::string& host, int port, const HttpService& service,
               const std::function<void(int port)>& listening, const std::atomic<bool>& stop,
               std::string& error);

// Whether this build has an HTTP server: serveHttp() of the other builds only fails.
bool httpInBuild();

}  // namespace vesk::serve
