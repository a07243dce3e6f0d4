// Walking the browse tree below a path, level by level, listing each level in parallel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "VeskWrapper/BrowseProvider.h"

namespace vesk {

class Progress;

struct WalkedNode {
    VeskWrapper::SNodeInfo info;
    int depth = 0;           // 0: the node at the walk's path; 1: its children; ...
    std::ptrdiff_t parent;   // index in WalkedTree::nodes, -1 at the top
    bool lastChild = false;  // the last child of its parent
};

// A node whose children could not be listed: its subtree is missing from the walk.
struct WalkFailure {
    std::u16string path;
    std::uint32_t result = 0;
};

struct WalkedTree {
    std::vector<WalkedNode> nodes;  // in tree order: each node before its children
    std::vector<WalkFailure> failures;
};

// Deepest level a walk goes to, whatever it is asked: bounds a tree that never ends. Each
// device level adds at least two bytes to a route of at most 140, so no real tree is deeper.
inline constexpr int kMaxWalkDepth = 160;

// Walks `path` (empty: the whole tree) down to `maxDepth` levels below it. The node at `path`
// itself is included when its parent lists it. Returns 0, or the result of listing `path`
// when that failed (the tree is then empty).
std::uint32_t walkTree(VeskWrapper::BrowseProvider& provider, const std::u16string& path,
                       int maxDepth, unsigned jobs, Progress& progress, WalkedTree& tree);

}  // namespace vesk
