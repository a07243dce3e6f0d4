// What vesk serve answers: the page, and the read-only JSON API over the library, each
// endpoint's JSON built by the same functions that `vesk --json` prints. Checks come first:
// the method, the Host header, the request's size, how many are served at once.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "HttpServer.h"

namespace vesk::serve {

// Longest browse path taken (bytes of the decoded parameter); the host library takes no
// longer path.
inline constexpr std::size_t kMaxPathBytes = 1024;
inline constexpr std::size_t kMaxHeaders = 64;
// Requests answered at once (an inventory counts until its stream ends); more get 503.
inline constexpr int kMaxAtOnce = 8;

// Headers every response carries: the CSP allows the page's own script and style only.
const HeaderList& securityHeaders();

// The error body of a request the server library refused itself.
HttpResponse refusal(int status);

class Routes {
public:
    // `hosts`: the Host header values that name this server ("127.0.0.1:8080", ...).
    explicit Routes(std::vector<std::string> hosts);

    HttpResponse answer(const HttpRequest& request);

private:
    HttpResponse route(const HttpRequest& request);

    std::vector<std::string> hosts;
    // Shared with the streams still being written.
    std::shared_ptr<std::atomic<int>> atOnce = std::make_shared<std::atomic<int>>(0);
};

}  // namespace vesk::serve
