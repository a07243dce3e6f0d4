// The topology endpoint in a build without Graphviz's library (the Windows build).
#include "Endpoints.h"
#include "Responses.h"

namespace vesk::serve {

bool topologyInBuild() {
    return false;
}

HttpResponse topologyEndpoint(const std::string&) {
    return errorResponse(501, "the topology picture is not in this build (no Graphviz)");
}

}  // namespace vesk::serve
