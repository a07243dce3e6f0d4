/*
 * Answers questions about paths by listing the browse tree level by level and matching names or
 * routes against what the lists hold. A lookup that fails ends in a sentence for the user, and an
 * empty string means there is nothing to say. The entry points work from top(), which lists the
 * root and then the drivers below the workstation. unknownPathHint sends CIP path text on to
 * lookupRoute and follows browse paths with descend. Nothing is kept here between calls.
 */
#include "PathLookup.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <vector>

#include "Host.h"
#include "NodeKinds.h"
#include "TerminalText.h"
#include "Walk.h"

namespace vesk {
namespace {

using VeskWrapper::BrowseProvider;
using VeskWrapper::SNodeInfo;

// Children named in a hint, at most.
constexpr std::size_t kNamesShown = 8;

Listing listLevel(BrowseProvider& provider, const std::string& path) {
    return listRecovered(provider, VeskWrapper::FromUtf8(path));
}

// Names of different length are unequal: std::equal with both ends given does not read past the
// shorter one. The cast matters because std::toupper is undefined for negative values, which bytes
// of UTF-8 text are where char is signed.
bool sameName(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::toupper(static_cast<unsigned char>(x)) ==
               std::toupper(static_cast<unsigned char>(y));
    });
}

// The child named `name` (the last part of its path), with the names of drivers and the
// workstation compared as the host library does, without regard to case.
const SNodeInfo* childNamed(const Listing& level, const std::string& name, bool anyCase) {
    // The first match wins. The result points into `level`, so it must not outlive that Listing.
    for (const SNodeInfo& node : level.nodes) {
        const std::string own = utf8(node.Name);
        if (anyCase ? sameName(own, name) : own == name) {
            return &node;
        }
    }
    return nullptr;
}

std::string names(const Listing& level) {
    if (level.nodes.empty()) {
        return "nothing";
    }
    std::string text;
    for (std::size_t i = 0; i < level.nodes.size() && i < kNamesShown; ++i) {
        text += (i > 0 ? ", " : "") + printable(utf8(level.nodes[i].Name));
    }
    // Nine nodes give eight names and ", ...", while exactly eight give the names alone.
    return level.nodes.size() > kNamesShown ? text + ", ..." : text;
}

// Empty parts are kept, and even empty text gives one part, so callers may use parts.front()
// unchecked.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    for (std::size_t at = 0;;) {
        const std::size_t end = text.find(separator, at);
        // After the last separator `end` is npos; substr cuts the huge count down to the rest of
        // the text.
        parts.push_back(text.substr(at, end - at));
        if (end == std::string::npos) {
            return parts;
        }
        at = end + 1;
    }
}

std::string pathForm(const std::string& workstation) {
    return "a path is WORKSTATION!DRIVER\\ADDRESS, then PORT\\ADDRESS for each hop (here "
           "WORKSTATION is \"" +
           workstation + "\" and may be left out)";
}

// The workstation node and its drivers; nothing when the tree cannot be listed.
struct Top {
    std::string workstation;
    Listing drivers;
};

std::optional<Top> top(BrowseProvider& provider) {
    const Listing root = listLevel(provider, "");
    if (root.result != DTL_SUCCESS || root.nodes.empty()) {
        return std::nullopt;
    }
    // The first root node is taken as the workstation; its Path serves both for messages and for
    // listing the drivers.
    Top out{utf8(root.nodes.front().Path), {}};
    out.drivers = listLevel(provider, out.workstation);
    if (out.drivers.result != DTL_SUCCESS) {
        return std::nullopt;
    }
    return out;
}

// A device of some driver whose name is `name`: what a path of an address alone meant.
std::string deviceNamed(BrowseProvider& provider, const Top& tree, const std::string& name) {
    for (const SNodeInfo& driver : tree.drivers.nodes) {
        const Listing devices = listLevel(provider, utf8(driver.Path));
        // Case counts here, as it does in descend. The path is copied out before `devices` goes
        // away.
        if (const SNodeInfo* device = childNamed(devices, name, false)) {
            return utf8(device->Path);
        }
    }
    return "";
}

std::string unknownDriver(const Top& tree, const std::string& name) {
    return "no driver " + quoted(name) + " (the drivers: " + names(tree.drivers) + "); " +
           pathForm(tree.workstation);
}

// Descends from `path` by `parts`; the hint where a part is not there.
std::string descend(BrowseProvider& provider, std::string path,
                    const std::vector<std::string>& parts) {
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const Listing level = listLevel(provider, path);
        if (level.result != DTL_SUCCESS) {
            return "the children of " + quoted(path) + " cannot be listed: result " +
                   resultText(level.result);
        }
        const SNodeInfo* child = childNamed(level, parts[i], false);
        if (child == nullptr) {
            // The message names the missing part with all that follows it: for parts A, B, C with
            // B missing it says B\C, below the path of A.
            std::string rest = parts[i];
            for (std::size_t j = i + 1; j < parts.size(); ++j) {
                rest += "\\" + parts[j];
            }
            return "no node " + quoted(rest) + " below " + quoted(path) + " (it has " +
                   names(level) + ")";
        }
        // The next level is listed by the node's own Path, not by text put together from the
        // parts.
        path = utf8(child->Path);
    }
    return "";
}

// Empty when the text is no valid route, whose reason is dropped, and also when the tree has the
// route's node.
std::string cipPathHint(BrowseProvider& provider, const std::string& text) {
    std::string fault;
    const auto route = readRoute(text, fault);
    if (!route) {
        return "";
    }
    const RouteLookup found = lookupRoute(provider, *route);
    return found.path.empty() ? found.nearest : "";
}

}  // namespace

std::string unknownPathHint(BrowseProvider& provider, const std::string& path) {
    // CIP path text holds a "!" too, so it is told apart before the "!" is read as the end of a
    // workstation name.
    if (isCipPathText(path)) {
        return cipPathHint(provider, path);
    }
    const auto tree = top(provider);
    if (!tree) {
        return "";
    }
    const std::size_t bang = path.find('!');
    if (bang != std::string::npos && !sameName(path.substr(0, bang), tree->workstation)) {
        return "no workstation " + quoted(path.substr(0, bang)) + "; " +
               pathForm(tree->workstation);
    }
    const std::vector<std::string> parts =
        split(bang == std::string::npos ? path : path.substr(bang + 1), '\\');
    const SNodeInfo* driver = childNamed(tree->drivers, parts.front(), true);
    if (driver != nullptr) {
        return descend(provider, utf8(driver->Path), {parts.begin() + 1, parts.end()});
    }
    // The workstation's name alone is a known path and needs no hint.
    if (parts.size() == 1 && bang == std::string::npos && sameName(path, tree->workstation)) {
        return "";
    }
    // An address where the driver belongs: the device of that address, where there is one.
    if (bang == std::string::npos) {
        if (const std::string device = deviceNamed(provider, *tree, parts.front());
            !device.empty()) {
            return "no driver " + quoted(parts.front()) + ", but " + quoted(device) +
                   " is a device; " + pathForm(tree->workstation);
        }
    }
    return unknownDriver(*tree, parts.front());
}

std::string wholePath(BrowseProvider& provider, const std::string& path) {
    if (path.empty() || path.find('!') != std::string::npos) {
        return path;
    }
    const auto tree = top(provider);
    if (!tree) {
        return path;
    }
    const std::string driver = path.substr(0, path.find('\\'));
    // The workstation's own name is a whole path already and must not get a prefix, even if a
    // driver is called the same.
    if (driver.size() == path.size() && sameName(path, tree->workstation)) {
        return path;
    }
    return childNamed(tree->drivers, driver, true) ? tree->workstation + "!" + path : path;
}

// Hops are matched by the CIP path that a node reports, not by its name. A route without hops
// leads to the driver's node, and route.rest plays no part in the search.
RouteLookup lookupRoute(BrowseProvider& provider, const ReadRoute& route) {
    const auto tree = top(provider);
    if (!tree) {
        return {"", "the browse tree cannot be listed"};
    }
    const SNodeInfo* driver = childNamed(tree->drivers, route.driver, true);
    if (driver == nullptr) {
        return {"", "no driver " + quoted(route.driver) + " (the drivers: " + names(tree->drivers) +
                        ")"};
    }
    std::string path = utf8(driver->Path);
    ReadRoute reached{route.driver, {}, {}};
    for (const RouteHop& hop : route.hops) {
        // The driver lists its devices; a device lists its ports, each its own devices.
        std::vector<std::string> parents;
        if (reached.hops.empty()) {
            parents.push_back(path);
        } else {
            // The port of this hop leads out of the device found by the hop before, so that
            // device's ports are searched for the hop's number in decimal. The temporary Listing
            // lives through the loop because the range is bound to its member.
            for (const SNodeInfo& port : listLevel(provider, path).nodes) {
                if (isPort(port) && utf8(port.Address) == std::to_string(hop.port)) {
                    parents.push_back(utf8(port.Path));
                }
            }
        }
        // Added before the comparison, since a device's CIP path holds the whole route from the
        // driver, this hop included.
        reached.hops.push_back(hop);
        std::string next;
        for (const std::string& parent : parents) {
            for (const SNodeInfo& node : listLevel(provider, parent).nodes) {
                std::string fault;
                const auto own = readRoute(utf8(node.CIPPath), fault);
                // Nodes whose CIP path is not a valid route are passed over. Hops are equal when
                // port, link and the address flag all agree.
                if (isDevice(node) && own && own->hops == reached.hops) {
                    next = utf8(node.Path);
                    break;
                }
            }
        }
        if (next.empty()) {
            reached.hops.pop_back();
            ReadRoute missing{
                route.driver,
                {route.hops.begin() + static_cast<std::ptrdiff_t>(reached.hops.size()),
                 route.hops.end()},
                {}};
            return {"", "the browse tree goes as far as " + quoted(path) + " (" +
                            readableRoute(reached) + ") and has nothing there for " +
                            readableRoute(missing)};
        }
        path = next;
    }
    return {path, ""};
}

}  // namespace vesk
