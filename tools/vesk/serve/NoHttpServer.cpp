// serveHttp() in a build without an HTTP server library (the Windows cross build).
#include "HttpServer.h"

namespace vesk::serve {

bool httpInBuild() {
    return false;
}

bool serveHttp(const std::string&, int, const HttpService&, const std::function<void(int)>&,
               const std::atomic<bool>&, std::string& error) {
    error = "no HTTP server in this build";
    return false;
}

}  // namespace vesk::serve
