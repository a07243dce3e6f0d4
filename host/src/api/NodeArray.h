// The node arrays DTL_KELPO_GET_CHILDREN hands over: the array and every text malloc'd, for
// the caller to release with free.
#pragma once

#include <vector>

#include "api/NodeRecord.h"
#include "dtl/dtl.h"

namespace dtl::api {

// Null for no nodes; throws std::bad_alloc (having released what it allocated) when memory
// runs out.
_NodeInfo* makeNodeArray(const std::vector<NodeRecord>& nodes);

}  // namespace dtl::api
