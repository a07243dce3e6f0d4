// The walked tree as a Graphviz graph: `vesk browse --dot | dot -Tsvg > network.svg`.
#pragma once

#include <string>

#include "Walk.h"

namespace vesk {

std::string dotGraph(const WalkedTree& tree);

}  // namespace vesk
