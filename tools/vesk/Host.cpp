/*
 * Turns the provider's result codes into one-line messages and exit statuses. `resultText` words a
 * code, `failure` and `failureAt` build a Failure from it, and `report` prints that and gives the
 * exit status. The `fail` and `failAt` forms do both steps at once, for commands that have nothing
 * left to clean up or answer.
 */
#include "Host.h"

#include <cstdlib>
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

// Makes a real listing of the root and drops the children, so each check costs a call to the
// library.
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
    if (failure.empty()) {
        return "19 (not initialised: the host library is loaded but restarted or could not "
               "start; try again)";
    }
    // A host library that did not start names the file it could not use; the variable that
    // chose the configuration is named too.
    std::string where;
    const char* config = std::getenv("DTL_TORVE_CONFIG");
    // Depends on the exact opening words of the load failure: if they change, the configuration is
    // silently no longer named. A variable set to an empty text counts as not set.
    if (failure.starts_with("the host library did not start: ") && config != nullptr &&
        *config != '\0') {
        where = "; the configuration from DTL_TORVE_CONFIG=" + printable(config);
    }
    return "19 (not initialised: " + printable(failure) + where + ")";
}

Failure failure(std::string_view what, std::uint32_t result) {
    return {std::string(what) + ": result " + resultText(result), result};
}

Failure failureAt(std::string_view what, const std::string& path, std::uint32_t result) {
    Failure out = failure(what, result);
    if (result == DTL_E_UNKNOWN_PATH) {
        // The hint asks the provider again, so it is looked up only for an unknown path, and an
        // empty hint leaves the message as it was.
        if (const std::string hint = unknownPathHint(BrowseProvider::Instance(), path);
            !hint.empty()) {
            out.message += "; " + hint;
        }
    }
    return out;
}

int report(const Failure& failure) {
    std::cerr << "vesk: " << failure.message << '\n';
    return kExitFailed;
}

int fail(std::string_view what, std::uint32_t result) {
    return report(failure(what, result));
}

int failAt(std::string_view what, const std::string& path, std::uint32_t result) {
    return report(failureAt(what, path, result));
}

int fail(std::string_view line) {
    std::cerr << "vesk: " << line << '\n';
    return kExitFailed;
}

std::string quoted(const std::string& text) {
    // Shortened before it is escaped, so that the cut cannot fall inside an escape sequence.
    return '"' + printable(shortened(text)) + '"';
}

std::string quotedPath(const std::string& path) {
    return path.empty() ? "the root of the browse tree" : quoted(path);
}

std::string utf8(const VeskWrapper::OptionalText& text) {
    return text ? VeskWrapper::ToUtf8(*text) : std::string();
}

}  // namespace vesk
