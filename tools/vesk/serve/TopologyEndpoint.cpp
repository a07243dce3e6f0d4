// The topology endpoint where the build has Graphviz's library: the graph laid out by its dot
// layout and rendered as SVG.
#include <gvc.h>

#include <mutex>

#include "Endpoints.h"
#include "Responses.h"
#include "Topology.h"

namespace vesk::serve {
namespace {

// Graphviz keeps global state: one layout at a time.
std::mutex graphviz;

}  // namespace

bool topologyInBuild() {
    return true;
}

HttpResponse topologyEndpoint(const std::string& path) {
    std::string dot;
    if (auto refused = topologyDot(path, dot)) {
        return std::move(*refused);
    }
    std::string svg;
    {
        std::lock_guard hold(graphviz);
        GVC_t* context = gvContext();
        Agraph_t* graph = agmemread(dot.c_str());
        bool drawn = false;
        if (graph != nullptr && gvLayout(context, graph, "dot") == 0) {
            char* data = nullptr;
            unsigned int length = 0;
            if (gvRenderData(context, graph, "svg", &data, &length) == 0) {
                svg.assign(data, length);
                drawn = true;
            }
            gvFreeRenderData(data);
            gvFreeLayout(context, graph);
        }
        if (graph != nullptr) {
            agclose(graph);
        }
        gvFreeContext(context);
        if (!drawn) {
            return errorResponse(500, "Graphviz could not lay out the graph");
        }
    }
    HttpResponse response;
    response.contentType = "image/svg+xml";
    response.body = std::move(svg);
    return response;
}

}  // namespace vesk::serve
