/*
 * Turns the tree below a path into DOT text, with a class, link and tooltip for each device.
 * topologyDot walks the tree, refuses one that is too big, reads the devices and collects one
 * attribute string per node, which dotGraph then asks for by node index.
 */
#include "Topology.h"

#include <cstdio>

#include "../Answers.h"
#include "../DotGraph.h"
#include "../NodeKinds.h"
#include "../Progress.h"
#include "Responses.h"

namespace vesk::serve {
namespace {

constexpr unsigned kJobs = 8;

// The class of a device's node: a fault the status word names, an identity not read, or
// neither.
std::string statusClass(const DeviceReading& reading) {
    if (reading.identityResult != DTL_SUCCESS) {
        return "status-unknown";
    }
    // An identity read without a status property gives empty text and so counts as "status-ok".
    const auto* status = reading.identity.Find(VeskWrapper::DeviceProperties::StatusName);
    const std::string text = status ? valueText(*status) : std::string();
    return text.find("Fault") != std::string::npos ? "status-fault" : "status-ok";
}

}  // namespace

std::string deviceLink(const std::string& path) {
    std::string out = "#device=";
    for (const char c : path) {
        // Plain char may be signed: without the cast a UTF-8 byte such as 0xC3 could turn negative
        // and print as FFFFFFC3.
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
            (byte >= '0' && byte <= '9') || c == '-' || c == '.' || c == '_' || c == '~') {
            out += c;
        } else {
            // Room for the percent sign, two hex digits and the ending NUL: '/' becomes "%2F".
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", byte);
            out += hex;
        }
    }
    return out;
}

// An empty return means success, with `dot` filled; on a refusal `dot` is left as it was.
std::optional<HttpResponse> topologyDot(const std::string& path, std::string& dot) {
    Progress hidden(Progress::Hidden{});
    WalkedTree tree;
    if (const auto failed = walkForBrowse(path, kMaxWalkDepth, hidden, tree)) {
        return failureResponse(*failed);
    }
    // Checked before the readings, so a tree that will not be drawn costs no device reads.
    if (tree.nodes.size() > kMaxDrawnNodes) {
        return errorResponse(400, "the tree below " + quotedPath(path) + " has " +
                                      std::to_string(tree.nodes.size()) + " nodes, more than the " +
                                      std::to_string(kMaxDrawnNodes) +
                                      " drawn at once: draw a part of it");
    }
    // Runs parallel to `paths` and leads from a reading's index back to its node. With devices at
    // nodes 2 and 5, reading 1 belongs to node 5.
    std::vector<std::size_t> devices;
    std::vector<std::u16string> paths;
    for (std::size_t i = 0; i < tree.nodes.size(); ++i) {
        if (isDevice(tree.nodes[i].info)) {
            devices.push_back(i);
            paths.push_back(tree.nodes[i].info.Path.value_or(u""));
        }
    }
    // One entry for each node, empty for those that get no extras, so the lookup by node index
    // below always finds one.
    std::vector<std::string> attributes(tree.nodes.size());
    readDevices(VeskWrapper::BrowseProvider::Instance(), paths, kJobs, hidden,
                [&](std::size_t i, DeviceReading&& reading) {
                    // Graphviz's tooltip would be the label with its line break escaped: the
                    // browse path says more.
                    const std::string nodePath = utf8(tree.nodes[devices[i]].info.Path);
                    // Starts with a comma because it continues a node's attribute list.
                    attributes[devices[i]] = ", class=\"" + statusClass(reading) +
                                             "\", href=" + dotString(deviceLink(nodePath)) +
                                             ", tooltip=" + dotString(nodePath);
                });
    // Runs after the readings, so an unanswered node ends with this class alone, without link or
    // tooltip, even if a reading had filled its entry.
    for (std::size_t i = 0; i < tree.nodes.size(); ++i) {
        if (isUnanswered(tree.nodes[i].info)) {
            attributes[i] = ", class=\"status-unknown\"";
        }
    }
    dot = dotGraph(tree, DotExtras{[&](std::size_t i) { return attributes[i]; }, true});
    return std::nullopt;
}

}  // namespace vesk::serve
