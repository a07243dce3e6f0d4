/*
 * Draws each walked node as a branch prefix, its label, and an address or no-answer note where
 * these apply. Prefixes come from following parent indices upwards, so those must index the same
 * tree.
 */
#include "TreeText.h"

#include "Host.h"
#include "NodeKinds.h"
#include "TerminalText.h"

namespace vesk {

std::string treeText(const WalkedTree& tree) {
    std::string out;
    for (const WalkedNode& node : tree.nodes) {
        std::string prefix;
        if (node.parent >= 0) {
            // One column per ancestor below the top: a rule while that ancestor has siblings
            // still to come.
            for (auto a = node.parent; tree.nodes[a].parent >= 0; a = tree.nodes[a].parent) {
                // The loop climbs from the parent, so each outer column goes in front. A node at
                // depth 3 under a depth 0 top gets two columns, then its own branch.
                prefix.insert(0, tree.nodes[a].lastChild ? "    " : "│   ");
            }
            prefix += node.lastChild ? "└── " : "├── ";
        }
        std::string line = prefix + printable(nodeLabel(node.info));
        if (isDevice(node.info) && node.info.Address && !node.info.Address->empty() &&
            node.info.Address != node.info.Name) {
            line += "  " + printable(utf8(node.info.Address));
        }
        if (isUnanswered(node.info)) {
            line += "  [did not answer]";
        }
        out += line;
        out += '\n';
    }
    return out;
}

}  // namespace vesk
