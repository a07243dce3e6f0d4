#include "Host.h"

#include <iostream>

#include "ResultText.h"

namespace vesk {

using VeskWrapper::BrowseProvider;
using VeskWrapper::SNodeInfo;

std::vector<SNodeInfo> listChildren(BrowseProvider& provider, const std::u16string& path,
                                    std::uint32_t& result) {
    result = DTL_E_NOT_INITIALIZED;
    return provider.GetChildren(path, kChildrenTimeoutMs, result);
}

std::uint32_t hostStatus(BrowseProvider& provider) {
    std::uint32_t result = 0;
    listChildren(provider, u"", result);
    return result;
}

int fail(std::string_view what, std::uint32_t result) {
    std::cerr << "vesk: " << what << ": result " << describeResult(result) << '\n';
    return kExitFailed;
}

int fail(std::string_view line) {
    std::cerr << "vesk: " << line << '\n';
    return kExitFailed;
}

std::string quoted(const std::string& text) {
    return '"' + text + '"';
}

std::string quotedPath(const std::string& path) {
    return path.empty() ? "the root of the browse tree" : quoted(path);
}

std::string utf8(const VeskWrapper::OptionalText& text) {
    return text ? VeskWrapper::ToUtf8(*text) : std::string();
}

}  // namespace vesk
