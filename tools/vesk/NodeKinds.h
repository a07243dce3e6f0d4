// What a browse node stands for, as the tool tells it from the node record.
#pragma once

#include <string>

#include "VeskWrapper/SNodeInfo.h"

namespace vesk {

// Devices and modules: the nodes that answer CIP requests themselves. The host library types
// each node (workstation, driver, device, port); a module in a backplane slot is a device
// node below the backplane's port. Ports carry their device's route but are not devices.
bool isDevice(const VeskWrapper::SNodeInfo& node);
bool isPort(const VeskWrapper::SNodeInfo& node);
// A configured host that did not answer its driver's discovery: listed by the host library
// where the device would be, with nothing to read.
bool isUnanswered(const VeskWrapper::SNodeInfo& node);

// "workstation", "driver", "device", "port", "unanswered", or the type number.
std::string kindName(const VeskWrapper::SNodeInfo& node);

// The node's short name with its display name when that says more: "10.10.0.5 (Line 1 PLC)".
std::string nodeLabel(const VeskWrapper::SNodeInfo& node);

}  // namespace vesk
