/*
 * Classifies a browse node by its Type field alone and makes the texts that show it. The functions
 * keep no state, and the names play no part in the classification.
 */
#include "NodeKinds.h"

#include "Host.h"
#include "dtl/dtl.h"

namespace vesk {

bool isDevice(const VeskWrapper::SNodeInfo& node) {
    return node.Type == DTL_NODE_TYPE_DEVICE;
}

bool isPort(const VeskWrapper::SNodeInfo& node) {
    return node.Type == DTL_NODE_TYPE_PORT;
}

bool isUnanswered(const VeskWrapper::SNodeInfo& node) {
    return node.Type == DTL_NODE_TYPE_UNANSWERED;
}

std::string kindName(const VeskWrapper::SNodeInfo& node) {
    switch (node.Type) {
        case DTL_NODE_TYPE_WORKSTATION:
            return "workstation";
        case DTL_NODE_TYPE_DRIVER:
            return "driver";
        case DTL_NODE_TYPE_DEVICE:
            return "device";
        case DTL_NODE_TYPE_PORT:
            return "port";
        case DTL_NODE_TYPE_UNANSWERED:
            return "unanswered";
        default:
            // A type without a name here still gets a text, its decimal number, so the result is
            // not empty.
            return std::to_string(node.Type);
    }
}

std::string nodeLabel(const VeskWrapper::SNodeInfo& node) {
    const std::string name = utf8(node.Name);
    const std::string display = utf8(node.DisplayName);
    // Compared after conversion, so a display name equal to the short name is not printed twice.
    if (display.empty() || display == name) {
        return name;
    }
    return name + " (" + display + ")";
}

}  // namespace vesk
