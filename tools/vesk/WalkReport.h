// What a walk could not list, for the commands that walk: warnings on standard error and
// the same in JSON.
#pragma once

#include "Values.h"
#include "Walk.h"

namespace vesk {

// One "vesk: incomplete: ..." line per node whose children could not be listed.
void warnIncomplete(const WalkedTree& tree);
// [{"path": ..., "result": ..., "meaning": ...}, ...]
Json incompleteJson(const WalkedTree& tree);

}  // namespace vesk
