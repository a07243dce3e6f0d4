#include "WalkReport.h"

#include <iostream>

#include "Host.h"

namespace vesk {

void warnIncomplete(const WalkedTree& tree) {
    for (const auto& failure : tree.failures) {
        std::cerr << "vesk: incomplete: the children of "
                  << quoted(VeskWrapper::ToUtf8(failure.path)) << " could not be listed: result "
                  << resultText(failure.result) << '\n';
    }
}

Json incompleteJson(const WalkedTree& tree) {
    Json list = Json::array();
    for (const auto& failure : tree.failures) {
        list.push_back({{"path", VeskWrapper::ToUtf8(failure.path)},
                        {"result", failure.result},
                        {"meaning", resultText(failure.result)}});
    }
    return list;
}

}  // namespace vesk
