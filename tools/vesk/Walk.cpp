#include "Walk.h"

#include <algorithm>
#include <memory>

#include "Host.h"
#include "NodeKinds.h"
#include "Parallel.h"
#include "Progress.h"
#include "Recovery.h"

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

char16_t upper(char16_t c) {
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

// Browse paths equal, the workstation and driver names (up to the first "\") compared
// without regard to ASCII case.
bool samePath(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size()) {
        return false;
    }
    const std::size_t names = std::min(a.find(u'\\'), a.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (i < names ? upper(a[i]) != upper(b[i]) : a[i] != b[i]) {
            return false;
        }
    }
    return true;
}

// A node as it is found: what is kept of it (null when nothing), the path to list when it has
// children still to list, and the indices of its children.
struct FoundNode {
    std::unique_ptr<SNodeInfo> info;
    std::optional<UnansweredHost> unanswered;
    std::u16string toList;
    int depth = 0;
    std::vector<std::size_t> children;
};

FoundNode found(SNodeInfo&& node, int depth, const KeepNode& keep) {
    FoundNode out;
    out.depth = depth;
    if (node.HasChildren) {
        out.toList = node.Path.value_or(u"");
    }
    if (isUnanswered(node)) {
        out.unanswered = UnansweredHost{node.Path.value_or(u""), node.Address.value_or(u"")};
    }
    if (!keep || keep(node)) {
        out.info = std::make_unique<SNodeInfo>(std::move(node));
    }
    return out;
}

void flatten(std::vector<FoundNode>& nodes, std::size_t index, std::ptrdiff_t parent, bool last,
             WalkedTree& tree) {
    FoundNode& node = nodes[index];
    if (node.unanswered) {
        tree.unanswered.push_back(std::move(*node.unanswered));
    }
    if (node.info) {
        const auto at = static_cast<std::ptrdiff_t>(tree.nodes.size());
        tree.nodes.push_back({std::move(*node.info), node.depth, parent, last});
        node.info.reset();
        parent = at;
    }
    const auto children = std::move(node.children);
    for (std::size_t c = 0; c < children.size(); ++c) {
        flatten(nodes, children[c], parent, c + 1 == children.size(), tree);
    }
}

}  // namespace

Listing listRecovered(BrowseProvider& provider, const std::u16string& path) {
    return recovered(
        provider,
        [&] {
            Listing listing;
            listing.nodes = listChildren(provider, path, listing.result);
            return listing;
        },
        [](const Listing& listing) { return listing.result; });
}

std::optional<SNodeInfo> findNode(BrowseProvider& provider, const std::u16string& path) {
    for (SNodeInfo& sibling : listRecovered(provider, parentPath(path)).nodes) {
        if (samePath(sibling.Path.value_or(u""), path)) {
            return std::move(sibling);
        }
    }
    return std::nullopt;
}

std::uint32_t walkTree(BrowseProvider& provider, const std::u16string& path, int maxDepth,
                       unsigned jobs, Progress& progress, WalkedTree& tree, const KeepNode& keep) {
    maxDepth = std::clamp(maxDepth, 0, kMaxWalkDepth);
    std::vector<FoundNode> nodes;
    std::vector<std::size_t> tops;

    // The first level: the children of `path`, under the node of `path` when there is one.
    std::optional<SNodeInfo> root;
    if (!path.empty()) {
        root = findNode(provider, path);
    }
    Listing first;
    if (maxDepth > 0 && (!root || root->HasChildren)) {
        first = listRecovered(provider, root ? root->Path.value_or(path) : path);
        if (first.result != DTL_SUCCESS && !root) {
            return first.result;
        }
    }
    if (root) {
        const std::u16string rootPath = root->Path.value_or(path);
        nodes.push_back(found(std::move(*root), 0, keep));
        nodes[0].toList.clear();
        tops.push_back(0);
        if (first.result != DTL_SUCCESS) {
            tree.failures.push_back({rootPath, first.result});
        }
    }
    std::vector<std::size_t> level;
    for (SNodeInfo& child : first.nodes) {
        level.push_back(nodes.size());
        (root ? nodes[0].children : tops).push_back(nodes.size());
        nodes.push_back(found(std::move(child), 1, keep));
    }
    first.nodes.clear();

    // Deeper levels: every node of the level with children is listed, the level in parallel.
    for (int depth = 2; depth <= maxDepth && !level.empty(); ++depth) {
        std::vector<std::size_t> parents;
        for (std::size_t index : level) {
            if (!nodes[index].toList.empty()) {
                parents.push_back(index);
            }
        }
        // Each listing is trimmed as it comes, so that a level's full records never pile up.
        std::vector<std::vector<FoundNode>> listed(parents.size());
        std::vector<std::uint32_t> results(parents.size(), DTL_SUCCESS);
        parallelFor(
            parents.size(), jobs,
            [&](std::size_t i) {
                Listing listing = listRecovered(provider, nodes[parents[i]].toList);
                results[i] = listing.result;
                listed[i].reserve(listing.nodes.size());
                for (SNodeInfo& child : listing.nodes) {
                    listed[i].push_back(found(std::move(child), depth, keep));
                }
            },
            [&](std::size_t done) {
                progress.show("walking the tree: level " + std::to_string(depth) + ", " +
                              std::to_string(done) + "/" + std::to_string(parents.size()) +
                              " nodes listed");
            });
        level.clear();
        for (std::size_t i = 0; i < parents.size(); ++i) {
            FoundNode& parent = nodes[parents[i]];
            if (results[i] != DTL_SUCCESS) {
                tree.failures.push_back({parent.toList, results[i]});
            }
            parent.toList = std::u16string();
            for (FoundNode& child : listed[i]) {
                nodes[parents[i]].children.push_back(nodes.size());
                level.push_back(nodes.size());
                nodes.push_back(std::move(child));
            }
            std::vector<FoundNode>().swap(listed[i]);
        }
    }

    for (std::size_t t = 0; t < tops.size(); ++t) {
        flatten(nodes, tops[t], -1, t + 1 == tops.size(), tree);
    }
    progress.clear();
    return DTL_SUCCESS;
}

}  // namespace vesk
