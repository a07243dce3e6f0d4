// Lists the host library's browse tree, one node a line, indented by level.
#include <VeskWrapper/BrowseProvider.h>

#include <cstdio>
#include <string>

namespace {

using VeskWrapper::BrowseProvider;
using VeskWrapper::ToUtf8;

constexpr std::uint32_t kTimeoutMs = 3000;  // for each listing, in the host library's unit
constexpr int kMaxDepth = 16;

// False when some listing failed; the rest of the tree is still listed.
bool list(BrowseProvider& provider, const std::u16string& path, int depth) {
    std::uint32_t result = DTL_E_NOT_INITIALIZED;  // left alone when no host library is loaded
    const auto children = provider.GetChildren(path, kTimeoutMs, result);
    if (result != DTL_SUCCESS) {
        std::fprintf(stderr, "cannot list \"%s\": result %u\n", ToUtf8(path).c_str(), result);
        return false;
    }
    bool complete = true;
    for (const auto& node : children) {
        std::printf("%*s%s  %s\n", depth * 2, "", ToUtf8(node.Name.value_or(u"")).c_str(),
                    ToUtf8(node.DisplayName.value_or(u"")).c_str());
        if (node.HasChildren && node.Path && depth < kMaxDepth) {
            complete = list(provider, *node.Path, depth + 1) && complete;
        }
    }
    return complete;
}

}  // namespace

int main() {
    return list(BrowseProvider::Instance(), u"", 0) ? 0 : 1;
}
