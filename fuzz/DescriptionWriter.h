// Writes a loaded network back as a network description, every value explicit, so that the
// description fuzz target can check that loading what was loaded gives the same network.
#pragma once

#include <nlohmann/json.hpp>

#include "model/Network.h"

namespace fuzz {

nlohmann::json describe(const dtl::model::Network& network);

}  // namespace fuzz
