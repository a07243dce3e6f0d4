// vesk browse: the tree below a path as a table, JSON, box-drawn text or a Graphviz graph.
#include <algorithm>
#include <iostream>

#include "Answers.h"
#include "Commands.h"
#include "Csv.h"
#include "DotGraph.h"
#include "Host.h"
#include "NodeKinds.h"
#include "Progress.h"
#include "Table.h"
#include "TreeText.h"
#include "WalkReport.h"

namespace vesk {
namespace {

// Browse has no option for this number, unlike the inventory, whose jobs option also starts at 8.
constexpr unsigned kBrowseJobs = 8;

// The nodes below the walk's path, nested.
Json nestedJson(const WalkedTree& tree) {
    // One list per node, at the node's own index, so that node.parent leads straight to the list a
    // node belongs in. For A at 0 with children B at 1 and C at 2, the loop puts C and then B in
    // children[0], and turns them into B, C on reaching A.
    std::vector<Json> children(tree.nodes.size(), Json::array());
    Json top = Json::array();
    // Children come after their parent: going backwards, each node is complete when reached,
    // its children collected last first.
    for (std::size_t i = tree.nodes.size(); i-- > 0;) {
        const WalkedNode& node = tree.nodes[i];
        std::reverse(children[i].begin(), children[i].end());
        // The list can be moved out here: a node's children have higher indexes, so nothing is
        // added to it after this step.
        Json json{{"name", utf8(node.info.Name)},
                  {"kind", kindName(node.info)},
                  {"properties", typedBag(node.info.PropertiesBag())},
                  {"children", std::move(children[i])}};
        (node.parent >= 0 ? children[node.parent] : top).push_back(std::move(json));
    }
    std::reverse(top.begin(), top.end());
    return top;
}

const std::vector<std::string> kColumns = {"PATH", "KIND", "DISPLAY NAME", "ADDRESS"};

// The nodes below the walk's path, one row each.
std::vector<std::vector<std::string>> rows(const WalkedTree& tree) {
    std::vector<std::vector<std::string>> out;
    for (const WalkedNode& node : tree.nodes) {
        // The node at the path itself has depth 0 and gets no row, so the table and the CSV begin
        // one level below the path, as browseJson does.
        if (node.depth > 0) {
            out.push_back({utf8(node.info.Path), kindName(node.info), utf8(node.info.DisplayName),
                           utf8(node.info.Address)});
        }
    }
    return out;
}

std::string table(const WalkedTree& tree) {
    Table table(kColumns);
    for (auto& row : rows(tree)) {
        table.add(std::move(row));
    }
    return table.render();
}

std::string csv(const WalkedTree& tree) {
    std::string out = csvRecord(kColumns);
    for (const auto& row : rows(tree)) {
        out.append(csvRecord(row));
    }
    return out;
}

}  // namespace

std::optional<Failure> walkForBrowse(const std::string& path, int depth, Progress& progress,
                                     WalkedTree& tree) {
    auto& provider = VeskWrapper::BrowseProvider::Instance();
    const std::uint32_t result =
        walkTree(provider, VeskWrapper::FromUtf8(path), depth, kBrowseJobs, progress, tree);
    // Only a walk that fails as a whole ends here. Gaps in a walk that succeeded stay recorded in
    // the tree, for the caller to report.
    if (result != DTL_SUCCESS) {
        return failureAt("cannot browse " + quotedPath(path), path, result);
    }
    return std::nullopt;
}

Json browseJson(const std::string& path, const WalkedTree& tree) {
    // The node at the path itself, when listed, is the root of the nesting.
    Json nodes = nestedJson(tree);
    if (!tree.nodes.empty() && tree.nodes.front().depth == 0) {
        nodes = std::move(nodes.front()["children"]);
    }
    return Json{{"path", path},
                {"nodes", std::move(nodes)},
                {"incomplete", incompleteJson(tree)},
                {"unanswered", unansweredJson(tree)}};
}

int runBrowse(const BrowseOptions& options, bool json) {
    const bool whole = options.tree || options.dot;
    // A depth above 0 wins over the defaults: a tree with depth 2 stops at 2, a tree without one
    // goes to kMaxWalkDepth, and a plain listing gets 1.
    const int depth = options.depth > 0 ? options.depth : whole ? kMaxWalkDepth : 1;
    Progress progress;
    WalkedTree tree;
    if (const auto failed = walkForBrowse(options.path, depth, progress, tree)) {
        return report(*failed);
    }
    // The order settles combined options: a graph is printed even with json, while json wins over
    // tree and csv. With tree and json together the JSON still holds the whole subtree, because
    // the depth was chosen above.
    if (options.dot) {
        std::cout << dotGraph(tree);
    } else if (options.tree && !json) {
        std::cout << treeText(tree);
    } else if (json) {
        std::cout << jsonText(browseJson(options.path, tree));
    } else if (options.csv) {
        std::cout << csv(tree);
    } else {
        std::cout << table(tree);
    }
    // What was found is printed first. The exit status then lets a script tell a partial listing
    // from a full one.
    warnIncomplete(tree);
    return walkComplete(tree) ? kExitOk : kExitFailed;
}

}  // namespace vesk
