// Names of the browse tree (workstation, drivers) match whatever their case, as Windows paths
// do. Only ASCII letters fold: the process's locale must not change which names are one.
#pragma once

#include <algorithm>
#include <string_view>

namespace dtl::api {

inline bool sameName(std::string_view a, std::string_view b) {
    auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [&](char x, char y) { return fold(x) == fold(y); });
}

}  // namespace dtl::api
