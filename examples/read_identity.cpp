// Reads one device's identity: read_identity PATH [COMPONENT]. PATH is a browse path
// ('WORKSTATION!SIM-1\10.10.0.5') or CIP path text ('SIM-1! 18 9 49 48 46 49 48 46 48 46 53 0').
#include <VeskWrapper/BrowseProvider.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <type_traits>

namespace {

using VeskWrapper::PropertyValue;

// Each value keeps the type it was read with: a default differs in type from a value read.
std::string describe(const PropertyValue& value) {
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                return "(absent)";
            } else if constexpr (std::is_same_v<T, std::u16string>) {
                std::string text = VeskWrapper::ToUtf8(v);
                return text.insert(0, 1, '"').append("\" (text)");
            } else if constexpr (std::is_same_v<T, bool>) {
                return v ? "true (bool)" : "false (bool)";
            } else {
                return std::to_string(v) + (std::is_signed_v<T> ? " (signed " : " (unsigned ") +
                       std::to_string(sizeof(T) * 8) + "-bit)";
            }
        },
        value);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: read_identity PATH [COMPONENT]\n");
        return 2;
    }
    const int component = argc == 3 ? std::atoi(argv[2]) : 1;
    std::uint32_t result = 0;
    const auto bag = VeskWrapper::BrowseProvider::Instance().GetAllProperties(
        VeskWrapper::FromUtf8(argv[1]), component, result);
    if (result != 0 || bag.empty()) {
        // An empty bag with result 0: the host library is not loaded.
        std::fprintf(stderr, "cannot read %s: result %u\n", argv[1],
                     result != 0 ? result : std::uint32_t{DTL_E_NOT_INITIALIZED});
        return 1;
    }
    for (const auto& [key, value] : bag) {
        std::printf("%-18s %s\n", VeskWrapper::ToUtf8(key).c_str(), describe(value).c_str());
    }
    return 0;
}
