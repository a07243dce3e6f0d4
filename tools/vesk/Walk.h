// Walking the browse tree below a path, level by level, listing each level in parallel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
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

// A configured host that did not answer its driver's discovery: in the tree as a node of its
// own kind, with nothing below it or to read.
struct UnansweredHost {
    std::u16string path;
    std::u16string address;
};

struct WalkedTree {
    std::vector<WalkedNode> nodes;  // in tree order: each node before its children
    std::vector<WalkFailure> failures;
    std::vector<UnansweredHost> unanswered;  // in tree order, whatever the walk keeps
};

// Deepest level a walk goes to, whatever it is asked: bounds a tree that never ends. Each
// device level adds at least two bytes to a route of at most 140, so no real tree is deeper.
inline constexpr int kMaxWalkDepth = 160;

// What a walk keeps of each node it found: true to keep the node (trimmed as the function
// likes), false to leave it out of WalkedTree::nodes. A node left out still has its children
// walked; they name their nearest kept ancestor as parent. Unset: everything is kept whole.
// One level of the tree as listed, done again when a reset spoiled it.
struct Listing {
    std::vector<VeskWrapper::SNodeInfo> nodes;
    std::uint32_t result = 0;
};
Listing listRecovered(VeskWrapper::BrowseProvider& provider, const std::u16string& path);

using KeepNode = std::function<bool(VeskWrapper::SNodeInfo&)>;

// Walks `path` (empty: the whole tree) down to `maxDepth` levels below it. The node at `path`
// itself is included when its parent lists it. Each listing is done again when a reset of the
// host library may have spoiled it. Returns 0, or the result of listing `path` when that
// failed (the tree is then empty).
std::uint32_t walkTree(VeskWrapper::BrowseProvider& provider, const std::u16string& path,
                       int maxDepth, unsigned jobs, Progress& progress, WalkedTree& tree,
                       const KeepNode& keep = {});

// The node at `path` as its parent lists it, when it does. Workstation and driver names
// match whatever their case, as the host library takes them.
std::optional<VeskWrapper::SNodeInfo> findNode(VeskWrapper::BrowseProvider& provider,
                                               const std::u16string& path);

}  // namespace vesk
