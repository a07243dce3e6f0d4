#include "Walk.h"

#include <algorithm>

#include "Host.h"
#include "Parallel.h"
#include "Progress.h"

namespace vesk {
namespace {

using VeskWrapper::BrowseProvider;
using VeskWrapper::SNodeInfo;

// The path of the node that lists `path` among its children: up to the last "\" or, for a
// driver, the last "!"; the tree's root for the workstation.
std::u16string parentPath(const std::u16string& path) {
    for (char16_t separator : {u'\\', u'!'}) {
        if (const auto at = path.rfind(separator); at != std::u16string::npos) {
            return path.substr(0, at);
        }
    }
    return u"";
}

// Nodes as they are found, with the indices of their children.
struct FoundNode {
    SNodeInfo info;
    int depth = 0;
    std::vector<std::size_t> children;
};

// The record of `path` from its parent's listing, when the parent lists it.
std::optional<SNodeInfo> findNode(BrowseProvider& provider, const std::u16string& path) {
    std::uint32_t result = 0;
    for (SNodeInfo& sibling : listChildren(provider, parentPath(path), result)) {
        if (sibling.Path == path) {
            return std::move(sibling);
        }
    }
    return std::nullopt;
}

void flatten(std::vector<FoundNode>& found, std::size_t index, std::ptrdiff_t parent, bool last,
             WalkedTree& tree) {
    const auto at = static_cast<std::ptrdiff_t>(tree.nodes.size());
    tree.nodes.push_back({std::move(found[index].info), found[index].depth, parent, last});
    const auto& children = found[index].children;
    for (std::size_t c = 0; c < children.size(); ++c) {
        flatten(found, children[c], at, c + 1 == children.size(), tree);
    }
}

}  // namespace

std::uint32_t walkTree(BrowseProvider& provider, const std::u16string& path, int maxDepth,
                       unsigned jobs, Progress& progress, WalkedTree& tree) {
    maxDepth = std::clamp(maxDepth, 0, kMaxWalkDepth);
    std::vector<FoundNode> found;
    std::vector<std::size_t> tops;

    // The first level: the children of `path`, under the node of `path` when there is one.
    std::uint32_t result = 0;
    std::optional<SNodeInfo> root;
    if (!path.empty()) {
        root = findNode(provider, path);
    }
    std::vector<SNodeInfo> first;
    if (maxDepth > 0 && (!root || root->HasChildren)) {
        first = listChildren(provider, path, result);
        if (result != DTL_SUCCESS && !root) {
            return result;
        }
    }
    if (root) {
        found.push_back({std::move(*root), 0, {}});
        tops.push_back(0);
        if (result != DTL_SUCCESS) {
            tree.failures.push_back({path, result});
        }
    }
    std::vector<std::size_t> level;
    for (SNodeInfo& child : first) {
        level.push_back(found.size());
        if (root) {
            found[0].children.push_back(found.size());
        } else {
            tops.push_back(found.size());
        }
        found.push_back({std::move(child), 1, {}});
    }

    // Deeper levels: every node of the level with children is listed, the level in parallel.
    for (int depth = 2; depth <= maxDepth && !level.empty(); ++depth) {
        std::vector<std::size_t> parents;
        for (std::size_t index : level) {
            if (found[index].info.HasChildren) {
                parents.push_back(index);
            }
        }
        std::vector<std::vector<SNodeInfo>> listed(parents.size());
        std::vector<std::uint32_t> results(parents.size(), DTL_SUCCESS);
        parallelFor(
            parents.size(), jobs,
            [&](std::size_t i) {
                listed[i] =
                    listChildren(provider, found[parents[i]].info.Path.value_or(u""), results[i]);
            },
            [&](std::size_t done) {
                progress.show("walking the tree: level " + std::to_string(depth) + ", " +
                              std::to_string(done) + "/" + std::to_string(parents.size()) +
                              " nodes listed");
            });
        level.clear();
        for (std::size_t i = 0; i < parents.size(); ++i) {
            if (results[i] != DTL_SUCCESS) {
                tree.failures.push_back({found[parents[i]].info.Path.value_or(u""), results[i]});
            }
            for (SNodeInfo& child : listed[i]) {
                found[parents[i]].children.push_back(found.size());
                level.push_back(found.size());
                found.push_back({std::move(child), depth, {}});
            }
        }
    }

    for (std::size_t t = 0; t < tops.size(); ++t) {
        flatten(found, tops[t], -1, t + 1 == tops.size(), tree);
    }
    progress.clear();
    return DTL_SUCCESS;
}

}  // namespace vesk
