// What a walk could not list or read, for the commands that walk: warnings on standard error
// and the same in JSON.
#pragma once

#include "Values.h"
#include "Walk.h"

namespace vesk {

// One "vesk: incomplete: ..." line per node whose children could not be listed, then one
// "vesk: unanswered: ..." line per configured host that did not answer.
void warnIncomplete(const WalkedTree& tree);
// [{"path": ..., "result": ..., "meaning": ...}, ...]
Json incompleteJson(const WalkedTree& tree);
// [{"path": ..., "address": ...}, ...]
Json unansweredJson(const WalkedTree& tree);
// Nothing missing: every listing succeeded and every configured host answered.
bool walkComplete(const WalkedTree& tree);

}  // namespace vesk
