/*
 * Decides what each request gets. Routes::answer makes the checks that need no endpoint, takes one
 * of a limited number of places and hands over to route, which looks for a page file first, then
 * an API target, and prepares the path parameter for the endpoint. The place is held by a Slot
 * that travels with a streamed response, so a long stream keeps counting after answer has
 * returned.
 */
#include "Routes.h"

#include <algorithm>
#include <memory>

#include "../PathLookup.h"
#include "Endpoints.h"
#include "Page.h"
#include "Responses.h"

namespace vesk::serve {
namespace {

using PathEndpoint = HttpResponse (*)(const std::string& path);

struct ApiRoute {
    const char* target;
    PathEndpoint endpoint;
};

// Targets are compared whole, so "/api/inventory" does not catch "/api/inventory.csv" and the
// order of the rows does not matter.
constexpr ApiRoute kApi[] = {
    {"/api/browse", browseEndpoint},
    {"/api/identity", identityEndpoint},
    {"/api/components", componentsEndpoint},
    {"/api/links", linksEndpoint},
    {"/api/cippath", cipPathEndpoint},
    {"/api/inventory", inventoryEventsEndpoint},
    {"/api/inventory.json", inventoryJsonEndpoint},
    {"/api/inventory.csv", inventoryCsvEndpoint},
    {"/api/topology.svg", topologyEndpoint},
};

// One request counted among those answered at once, until it is destroyed: with a streamed
// answer, once the stream is written.
class Slot {
public:
    // Takes over a count the caller has already added; the constructor adds none, the destructor
    // takes it away.
    explicit Slot(std::shared_ptr<std::atomic<int>> counted) : count(std::move(counted)) {}
    ~Slot() { --*count; }
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;

private:
    // Shared, so the counter outlives the Routes object if a stream is still being written when
    // that goes.
    std::shared_ptr<std::atomic<int>> count;
};

}  // namespace

// Built on the first call and kept for the life of the program, so the reference stays valid.
const HeaderList& securityHeaders() {
    static const HeaderList headers{
        {"Content-Security-Policy",
         "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
         "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
        {"X-Content-Type-Options", "nosniff"},
        {"Referrer-Policy", "no-referrer"},
        {"Cache-Control", "no-store"},
    };
    return headers;
}

// The status is passed on unchanged, also for codes without a text of their own.
HttpResponse refusal(int status) {
    switch (status) {
        case 414:
            return errorResponse(status, "the request line is too long");
        case 413:
            return errorResponse(status, "the request is too large");
        case 431:
            return errorResponse(status, "the request's header is too large");
        case 503:
            return errorResponse(status, "too many connections at once; try again");
        case 400:
            return errorResponse(status,
                                 "not a request this server reads (a header line "
                                 "too long, or not HTTP)");
        default:
            return errorResponse(status, "the request was refused");
    }
}

Routes::Routes(std::vector<std::string> names) : hosts(std::move(names)) {}

HttpResponse Routes::answer(const HttpRequest& request) {
    if (request.method != "GET") {
        // HTTP requires a 405 to name the allowed methods in Allow.
        HttpResponse response = errorResponse(405, "only GET is served");
        response.headers.emplace_back("Allow", "GET");
        return response;
    }
    // A page elsewhere that rebinds its own name to this address sends its own name.
    if (std::find(hosts.begin(), hosts.end(), request.host) == hosts.end()) {
        // The comparison is exact and includes the port, so a right address with another port is
        // refused as well.
        return errorResponse(421, "the Host header does not name this server");
    }
    if (request.headerCount > kMaxHeaders) {
        return errorResponse(431, "more than " + std::to_string(kMaxHeaders) + " header lines");
    }
    // Adding first and comparing the result lets two threads never both take the last place. With
    // eight being served, the ninth sees 9, gives its count back and gets 503.
    if (++*atOnce > kMaxAtOnce) {
        --*atOnce;
        return errorResponse(503, "too many requests at once; try again");
    }
    // Held by shared_ptr because a std::function must be copyable and a Slot is not. From here on
    // the count is given back on every way out, exceptions included.
    auto slot = std::make_shared<Slot>(atOnce);
    HttpResponse response = route(request);
    if (response.stream) {
        // The lambda keeps the slot alive as long as the stream function exists. A response
        // without a stream drops it when this method returns.
        response.stream = [slot, stream = std::move(response.stream)](const BodyWriter& write) {
            stream(write);
        };
    }
    return response;
}

HttpResponse Routes::route(const HttpRequest& request) {
    if (const PageFile* file = pageFile(request.path)) {
        HttpResponse response;
        response.contentType = file->contentType;
        response.body = std::string(file->content);
        return response;
    }
    if (request.path == "/api/about") {
        return aboutEndpoint();
    }
    const auto route = std::find_if(std::begin(kApi), std::end(kApi), [&](const ApiRoute& api) {
        return request.path == api.target;
    });
    if (route == std::end(kApi)) {
        return errorResponse(404, "no such page or endpoint");
    }
    // A missing parameter and an empty one are treated alike: the endpoint gets an empty path.
    const auto given = request.query.find("path");
    std::string path = given == request.query.end() ? std::string() : given->second;
    // Measured on the text as the client sent it, before wholePath changes it.
    if (path.size() > kMaxPathBytes) {
        return errorResponse(400,
                             "the path is longer than " + std::to_string(kMaxPathBytes) + " bytes");
    }
    if (path.find('\0') != std::string::npos) {
        return errorResponse(400, "the path holds a NUL character");
    }
    // As vesk takes it: a path without its workstation part is written whole.
    if (!path.empty()) {
        path = wholePath(VeskWrapper::BrowseProvider::Instance(), path);
    }
    return route->endpoint(path);
}

}  // namespace vesk::serve
