// Texts put together from parts.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace vesk {

// Built by appending: GCC 12 at -O3 misreads a literal + string chain as overlapping.
inline std::string joined(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (std::string_view part : parts) {
        out.append(part);
    }
    return out;
}

}  // namespace vesk
