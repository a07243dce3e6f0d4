#include "Host.h"

#include <iostream>

#include "PathLookup.h"
#include "ResultText.h"
#include "TerminalText.h"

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

std::string resultText(std::uint32_t result) {
    if (result != DTL_E_NOT_INITIALIZED) {
        return describeResult(result);
    }
    const std::string failure = BrowseProvider::Instance().LastLoadFailure();
    if (!failure.empty()) {
        return "19 (not initialised: the host library libdtl_torve.so did not load: " +
               printable(failure) + ")";
    }
    return "19 (not initialised: the host library is loaded but restarted or could not start; "
           "try again)";
}

int fail(std::string_view what, std::uint32_t result) {
    std::cerr << "vesk: " << what << ": result " << resultText(result) << '\n';
    return kExitFailed;
}

int failAt(std::string_view what, const std::string& path, std::uint32_t result) {
    const std::string hint =
        result == DTL_E_UNKNOWN_PATH ? unknownPathHint(BrowseProvider::Instance(), path) : "";
    std::cerr << "vesk: " << what << ": result " << resultText(result)
              << (hint.empty() ? "" : "; " + hint) << '\n';
    return kExitFailed;
}

int fail(std::string_view line) {
    std::cerr << "vesk: " << line << '\n';
    return kExitFailed;
}

std::string quoted(const std::string& text) {
    return '"' + printable(shortened(text)) + '"';
}

std::string quotedPath(const std::string& path) {
    return path.empty() ? "the root of the browse tree" : quoted(path);
}

std::string utf8(const VeskWrapper::OptionalText& text) {
    return text ? VeskWrapper::ToUtf8(*text) : std::string();
}

}  // namespace vesk
