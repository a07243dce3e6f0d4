// The endpoints of one listing or one device: the JSON of vesk browse, identity, components,
// links and cippath.
#include "../Answers.h"
#include "../Progress.h"
#include "Endpoints.h"
#include "Responses.h"

namespace vesk::serve {
namespace {

// The failure decides: the answer's JSON is used only when none is set.
HttpResponse answered(const JsonAnswer& answer) {
    return answer.failure ? failureResponse(*answer.failure) : jsonResponse(answer.json);
}

}  // namespace

HttpResponse aboutEndpoint() {
    // Tells the caller beforehand whether topologyEndpoint() can draw or would answer 501.
    return jsonResponse(Json{{"version", VESK_VERSION}, {"topology", topologyInBuild()}});
}

HttpResponse browseEndpoint(const std::string& path) {
    Progress hidden(Progress::Hidden{});
    WalkedTree tree;
    // Depth 1 lists the direct children of `path` only, the default of the browse command; deeper
    // levels take a request of their own. On a failure the tree is not used.
    if (const auto failed = walkForBrowse(path, 1, hidden, tree)) {
        return failureResponse(*failed);
    }
    return jsonResponse(browseJson(path, tree));
}

HttpResponse identityEndpoint(const std::string& path) {
    // The same constant goes into the reading and into the JSON, so the two cannot disagree. It
    // matches the default of --component.
    constexpr int kComponent = 1;
    IdentityReading reading;
    if (const auto failed = readIdentity(path, kComponent, reading)) {
        return failureResponse(*failed);
    }
    return jsonResponse(identityJson(path, kComponent, reading));
}

HttpResponse componentsEndpoint(const std::string& path) {
    return answered(componentsAnswer(path));
}

HttpResponse linksEndpoint(const std::string& path) {
    return answered(linksAnswer(path));
}

HttpResponse cipPathEndpoint(const std::string& path) {
    return answered(cipPathAnswer(path));
}

}  // namespace vesk::serve
