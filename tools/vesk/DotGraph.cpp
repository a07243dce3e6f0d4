#include "DotGraph.h"

#include <algorithm>
#include <string_view>

#include "Host.h"
#include "NodeKinds.h"
#include "TerminalText.h"
#include "dtl/dtl.h"

namespace vesk {

// A double-quoted DOT string: line breaks as \n, the rest of each line made printable (control
// and format characters escaped), then quotes and backslashes escaped.
std::string dotString(const std::string& text) {
    std::string out = "\"";
    std::size_t start = 0;
    while (true) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        for (char c : printable(std::string_view(text).substr(start, end - start))) {
            if (c == '"' || c == '\\') {
                out += '\\';
            }
            out += c;
        }
        if (end == text.size()) {
            break;
        }
        out += "\\n";
        start = end + 1;
    }
    return out + '"';
}

namespace {

std::string shape(const VeskWrapper::SNodeInfo& node) {
    switch (node.Type) {
        case DTL_NODE_TYPE_WORKSTATION:
            return "box3d";
        case DTL_NODE_TYPE_DRIVER:
            return "component";
        case DTL_NODE_TYPE_DEVICE:
            return "box, style=rounded";
        case DTL_NODE_TYPE_UNANSWERED:
            return "box, style=\"rounded,dashed\"";
        default:
            return "ellipse, fontsize=9";
    }
}

// Devices by name and address; other nodes by their short name.
std::string label(const VeskWrapper::SNodeInfo& node) {
    if (isUnanswered(node)) {
        return utf8(node.Name) + "\ndid not answer";
    }
    if (!isDevice(node)) {
        return utf8(node.Name);
    }
    const std::string name = utf8(node.DisplayName);
    const std::string address = utf8(node.Address);
    return name.empty() ? address : name + "\n" + address;
}

}  // namespace

std::string dotGraph(const WalkedTree& tree, const DotExtras& extras) {
    std::string out = "digraph network {\n";
    out += "    rankdir=LR;\n";
    out += "    node [fontname=\"Helvetica\", fontsize=10];\n";
    for (std::size_t i = 0; i < tree.nodes.size(); ++i) {
        const WalkedNode& node = tree.nodes[i];
        // The port a device is reached through leads back to where it was reached from: as a
        // leaf it only clutters the drawing.
        if (node.info.IsIncomingPort && !node.info.HasChildren) {
            continue;
        }
        std::string text = label(node.info);
        if (extras.forSvg) {
            for (std::size_t at = text.find('&'); at != std::string::npos;
                 at = text.find('&', at + 1)) {
                text.replace(at, 1, "&amp;");
            }
        }
        out += "    n" + std::to_string(i) + " [label=" + dotString(text) +
               ", shape=" + shape(node.info) +
               (extras.attributes ? extras.attributes(i) : std::string()) + "];\n";
        if (node.parent >= 0) {
            out += "    n" + std::to_string(node.parent) + " -> n" + std::to_string(i) + ";\n";
        }
    }
    out += "}\n";
    return out;
}

}  // namespace vesk
