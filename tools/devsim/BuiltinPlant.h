// The built-in plant network (networks/plant.json), compiled in at build time.
#pragma once

#include <string>

namespace devsim {

std::string builtinPlant();

}  // namespace devsim
