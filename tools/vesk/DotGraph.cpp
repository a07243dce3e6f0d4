#include "DotGraph.h"

#include "Host.h"
#include "NodeKinds.h"
#include "TerminalText.h"
#include "dtl/dtl.h"

namespace vesk {
namespace {

// A double-quoted DOT string: quotes and backslashes escaped, line breaks as \n, other control
// characters as printable escapes.
std::string dotString(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c != '\n' && (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)) {
            for (char e : printable(std::string(1, c))) {
                out += e == '\\' ? "\\\\" : std::string(1, e);
            }
            continue;
        }
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out + '"';
}

std::string shape(const VeskWrapper::SNodeInfo& node) {
    switch (node.Type) {
        case DTL_NODE_TYPE_WORKSTATION:
            return "box3d";
        case DTL_NODE_TYPE_DRIVER:
            return "component";
        case DTL_NODE_TYPE_DEVICE:
            return "box, style=rounded";
        default:
            return "ellipse, fontsize=9";
    }
}

// Devices by name and address; other nodes by their short name.
std::string label(const VeskWrapper::SNodeInfo& node) {
    if (!isDevice(node)) {
        return utf8(node.Name);
    }
    const std::string name = utf8(node.DisplayName);
    const std::string address = utf8(node.Address);
    return name.empty() ? address : name + "\n" + address;
}

}  // namespace

std::string dotGraph(const WalkedTree& tree) {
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
        out += "    n" + std::to_string(i) + " [label=" + dotString(label(node.info)) +
               ", shape=" + shape(node.info) + "];\n";
        if (node.parent >= 0) {
            out += "    n" + std::to_string(node.parent) + " -> n" + std::to_string(i) + ";\n";
        }
    }
    out += "}\n";
    return out;
}

}  // namespace vesk
