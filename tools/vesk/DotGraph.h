// The walked tree as a Graphviz graph: `vesk browse --dot | dot -Tsvg > network.svg`.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "Walk.h"

namespace vesk {

// What a drawing adds to the graph (vesk serve's topology): attributes of a node, by its index
// in the tree, written after its own (", class=\"...\""); and whether the labels are written for
// SVG output, where Graphviz takes "&...;" for an entity: each "&" goes as "&amp;".
struct DotExtras {
    std::function<std::string(std::size_t index)> attributes;
    bool forSvg = false;
};

std::string dotGraph(const WalkedTree& tree, const DotExtras& extras = {});

// A double-quoted DOT string of `text`.
std::string dotString(const std::string& text);

}  // namespace vesk
