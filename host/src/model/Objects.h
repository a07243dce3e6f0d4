// The CIP objects a device of the model holds, answering Get_Attributes_All and
// Get_Attribute_Single at class and instance level.
#pragma once

#include "model/Cip.h"
#include "model/Epath.h"
#include "model/Network.h"

namespace dtl::model {

// Answers a request to one of the device's objects into `out`, reusing its buffers; 0x05 for
// a class or instance it lacks.
void answerObject(const Device& device, const Request& request, const LogicalPath& path,
                  Reply& out);

}  // namespace dtl::model
