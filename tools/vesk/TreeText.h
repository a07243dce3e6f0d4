// The walked tree drawn with box-drawing characters, one node a line.
#pragma once

#include <string>

#include "Walk.h"

namespace vesk {

std::string treeText(const WalkedTree& tree);

}  // namespace vesk
