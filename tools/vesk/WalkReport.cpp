/*
 * Turns the two lists that a walk leaves in its tree, the failed listings and the hosts that did
 * not answer, into warnings or JSON arrays; walkComplete() is true exactly when both lists are
 * empty, and then the warnings are absent and the arrays empty.
 */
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
    for (const auto& host : tree.unanswered) {
        std::cerr << "vesk: unanswered: the configured host "
                  << quoted(VeskWrapper::ToUtf8(host.path))
                  << " did not answer its driver's discovery\n";
    }
}

Json incompleteJson(const WalkedTree& tree) {
    // Made an array from the start, so that a walk without failures gives [] and not null.
    Json list = Json::array();
    for (const auto& failure : tree.failures) {
        list.push_back({{"path", VeskWrapper::ToUtf8(failure.path)},
                        {"result", failure.result},
                        {"meaning", resultText(failure.result)}});
    }
    return list;
}

Json unansweredJson(const WalkedTree& tree) {
    Json list = Json::array();
    for (const auto& host : tree.unanswered) {
        list.push_back({{"path", VeskWrapper::ToUtf8(host.path)},
                        {"address", VeskWrapper::ToUtf8(host.address)}});
    }
    return list;
}

bool walkComplete(const WalkedTree& tree) {
    return tree.failures.empty() && tree.unanswered.empty();
}

}  // namespace vesk
