#include <exception>

#include "VeskWrapper/BrowseProvider.h"
#include "cippath/CPathParser.h"

namespace VeskWrapper {

namespace {

std::u16string_view textOrEmpty(const OptionalText& text) {
    return text ? std::u16string_view(*text) : std::u16string_view();
}

}  // namespace

std::vector<std::u16string> BrowseProvider::ConcatenateRelativeCIPPath(
    const OptionalText& primaryCIPPath, const OptionalText& relativeCIPPath) {
    std::vector<std::u16string> candidates;
    try {
        CPathParser parser;
        if (parser.Initialize(textOrEmpty(primaryCIPPath), textOrEmpty(relativeCIPPath)) == 0) {
            return candidates;
        }
        candidates.reserve(parser.nPathCount);
        std::int32_t bContinue = 0;
        do {
            std::u16string path;
            if (parser.GetNextValidPath(path, bContinue) == 0 && path.empty()) {
                break;
            }
            // An empty candidate (a primary path without driver, cut to nothing) is kept.
            candidates.push_back(std::move(path));
        } while (bContinue == 1);
    } catch (const std::exception&) {
        // Only memory exhaustion can end up here; the empty sequence is the failure.
        candidates.clear();
    }
    return candidates;
}

}  // namespace VeskWrapper
