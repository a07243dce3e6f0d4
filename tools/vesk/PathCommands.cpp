// vesk cippath, compose, explore: browse paths and CIP path text.
#include <iostream>

#include "Commands.h"
#include "Host.h"
#include "Values.h"

namespace vesk {

using VeskWrapper::BrowseProvider;
using VeskWrapper::FromUtf8;
using VeskWrapper::ToUtf8;

int runCipPath(const std::string& path, bool json) {
    auto& provider = BrowseProvider::Instance();
    if (const std::uint32_t status = hostStatus(provider); status != DTL_SUCCESS) {
        return fail("cannot convert " + quoted(path), status);
    }
    const std::string cipPath = ToUtf8(provider.ConvertOstrelPathToCIPPath(FromUtf8(path)));
    if (cipPath.empty()) {
        return fail("no CIP path for " + quoted(path) +
                    ": the host library knows no device at that browse path");
    }
    if (json) {
        std::cout << jsonText(Json{{"path", path}, {"cipPath", cipPath}});
    } else {
        std::cout << cipPath << '\n';
    }
    return kExitOk;
}

int runCompose(const std::string& primary, const std::string& relative, bool json) {
    const auto candidates =
        BrowseProvider::ConcatenateRelativeCIPPath(FromUtf8(primary), FromUtf8(relative));
    if (candidates.empty()) {
        return fail("no path composed from " + quoted(primary) + " and " + quoted(relative) +
                    ": the relative path is malformed or does not fit the primary path");
    }
    if (json) {
        Json list = Json::array();
        for (const auto& candidate : candidates) {
            list.push_back(ToUtf8(candidate));
        }
        std::cout << jsonText(
            Json{{"primary", primary}, {"relative", relative}, {"candidates", list}});
        return kExitOk;
    }
    for (const auto& candidate : candidates) {
        std::cout << ToUtf8(candidate) << '\n';
    }
    return kExitOk;
}

int runExplore(const std::string& path, bool json) {
    auto& provider = BrowseProvider::Instance();
    if (const std::uint32_t status = hostStatus(provider); status != DTL_SUCCESS) {
        return fail("cannot explore " + quoted(path), status);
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
