// vesk cippath, compose, explore: browse paths and CIP path text.
#include <iostream>

#include "Answers.h"
#include "Commands.h"
#include "Host.h"
#include "PathLookup.h"
#include "Recovery.h"
#include "RouteCheck.h"
#include "RouteReadable.h"
#include "Table.h"
#include "TerminalText.h"
#include "Values.h"
#include "Walk.h"

namespace vesk {

using VeskWrapper::BrowseProvider;
using VeskWrapper::FromUtf8;
using VeskWrapper::ToUtf8;

namespace {

// The route's hops for scripts: {"port": 1, "link": 4} or {"port": 2, "address": "10.0.0.5"}.
Json hopsJson(const ReadRoute& route) {
    Json hops = Json::array();
    for (const RouteHop& hop : route.hops) {
        Json entry{{"port", hop.port}};
        if (hop.address) {
            entry["address"] = hop.link;
        } else {
            entry["link"] = std::stoul(hop.link);
        }
        hops.push_back(std::move(entry));
    }
    return hops;
}

// Both forms of one node's address, and its route in words beside them.
Json bothJson(const std::string& path, const std::string& cipPath) {
    std::string fault;
    const auto route = readRoute(cipPath, fault);
    Json out{
        {"path", path},
        {"cipPath", cipPath},
        {"route", route ? route->driver + ": " + readableRoute(*route) : "not a route: " + fault}};
    if (route) {
        out["hops"] = hopsJson(*route);
    }
    return out;
}

// From CIP path text to the node of the browse tree it leads to.
JsonAnswer browsePathAnswer(BrowseProvider& provider, const std::string& cipPath) {
    std::string fault;
    const auto route = readRoute(cipPath, fault);
    if (!route) {
        return {{}, Failure{"no browse path for " + quoted(cipPath) + ": " + fault, {}}};
    }
    const RouteLookup found = lookupRoute(provider, *route);
    if (found.path.empty()) {
        return {
            {},
            Failure{"no node of the browse tree at " + quoted(cipPath) + ": " + found.nearest, {}}};
    }
    return {bothJson(found.path, cipPath), std::nullopt};
}

}  // namespace

JsonAnswer cipPathAnswer(const std::string& path) {
    auto& provider = BrowseProvider::Instance();
    if (const std::uint32_t status = checkedHostStatus(provider); status != DTL_SUCCESS) {
        return {{}, failure("cannot convert " + quoted(path), status)};
    }
    if (isCipPathText(path)) {
        return browsePathAnswer(provider, path);
    }
    const std::string cipPath = ToUtf8(recovered(
        provider, [&] { return provider.ConvertOstrelPathToCIPPath(FromUtf8(path)); }, noResult));
    if (cipPath.empty()) {
        const std::string hint = unknownPathHint(provider, path);
        return {{},
                Failure{"no CIP path for " + quoted(path) +
                            ": the host library knows no device at that path" +
                            (hint.empty() ? "" : "; " + hint),
                        {}}};
    }
    return {bothJson(path, cipPath), std::nullopt};
}

int runCipPath(const std::string& path, bool json) {
    const JsonAnswer answer = cipPathAnswer(path);
    if (answer.failure) {
        return report(*answer.failure);
    }
    if (json) {
        std::cout << jsonText(answer.json);
    } else {
        // The form that was not given first, then the route.
        const char* other = isCipPathText(path) ? "path" : "cipPath";
        std::cout << printable(answer.json[other].get<std::string>()) << '\n'
                  << printable(answer.json["route"].get<std::string>()) << '\n';
    }
    return kExitOk;
}

namespace {

// What the host library answers through a candidate: the product name of the device it
// reaches, or the result of the identity read that failed.
Json reachJson(BrowseProvider& provider, const std::string& candidate, std::string& cell) {
    std::uint32_t result = DTL_E_NOT_INITIALIZED;
    const auto bag = recovered(
        provider, [&] { return provider.GetAllProperties(FromUtf8(candidate), 1, result); },
        [&](const auto&) { return result; });
    if (result == DTL_SUCCESS && !bag.empty()) {
        const auto* name = bag.Find(VeskWrapper::DeviceProperties::DisplayName);
        const std::string product = name ? valueText(*name) : std::string();
        cell = "reaches " + product;
        return Json{{"reaches", true}, {"productName", product}};
    }
    if (result == DTL_SUCCESS) {
        result = DTL_E_NOT_INITIALIZED;
    }
    cell = "no device: result " + resultText(result);
    return Json{{"reaches", false}, {"result", result}, {"meaning", resultText(result)}};
}

}  // namespace

int runCompose(const std::string& primary, const std::string& relative, bool check, bool json) {
    const auto candidates =
        BrowseProvider::ConcatenateRelativeCIPPath(FromUtf8(primary), FromUtf8(relative));
    // The library's candidates as it gives them, each judged as a route by its form alone; with
    // `check`, the well-formed ones are also tried on the host library.
    Json list = Json::array();
    std::vector<std::string> headers{"CANDIDATE", "ROUTE"};
    if (check) {
        headers.push_back("DEVICE");
    }
    Table table(headers);
    bool anyWellFormed = false;
    bool anyReaches = false;
    for (const auto& candidate : candidates) {
        const std::string text = ToUtf8(candidate);
        const auto fault = routeFault(text);
        anyWellFormed = anyWellFormed || !fault;
        Json entry{{"path", text}, {"wellFormed", !fault}};
        if (fault) {
            entry["reason"] = *fault;
        }
        std::vector<std::string> row{text, fault ? "not well-formed: " + *fault : "well-formed"};
        if (check && !fault) {
            std::string cell;
            entry["device"] = reachJson(BrowseProvider::Instance(), text, cell);
            anyReaches = anyReaches || entry["device"]["reaches"].get<bool>();
            row.push_back(cell);
        }
        list.push_back(std::move(entry));
        table.add(std::move(row));
    }
    if (json) {
        std::cout << jsonText(
            Json{{"primary", primary}, {"relative", relative}, {"candidates", std::move(list)}});
    } else if (!candidates.empty()) {
        std::cout << table.render();
    }
    if (candidates.empty()) {
        return fail("no path composed from " + quoted(primary) + " and " + quoted(relative) +
                    ": the relative path is malformed or does not fit the primary path");
    }
    if (!anyWellFormed) {
        return fail("no well-formed route composed from " + quoted(primary) + " and " +
                    quoted(relative) +
                    ": every candidate has a byte or an address part outside 0-255");
    }
    if (check && !anyReaches) {
        return fail("no candidate composed from " + quoted(primary) + " and " + quoted(relative) +
                    " reaches a device");
    }
    return kExitOk;
}

int runExplore(const std::string& path, bool json) {
    auto& provider = BrowseProvider::Instance();
    if (const std::uint32_t status = checkedHostStatus(provider); status != DTL_SUCCESS) {
        return fail("cannot explore " + quoted(path), status);
    }
    // The library's explore answers a count whatever the status; a path that names no node
    // is told apart by its parent's listing.
    if (!findNode(provider, FromUtf8(path))) {
        return failAt("cannot explore " + quoted(path), path, DTL_E_UNKNOWN_PATH);
    }
    const std::uint32_t found = provider.ExploreNode(FromUtf8(path));
    if (json) {
        std::cout << jsonText(Json{{"path", path}, {"explored", found}});
    } else {
        std::cout << found << '\n';
    }
    return kExitOk;
}

}  // namespace vesk
