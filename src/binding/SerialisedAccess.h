// The host calls made under a generation's concurencyLock. Each answers 19 without calling
// when there is no generation, it has no library, or it has been shut down.
#pragma once

#include "binding/Generation.h"

namespace VeskWrapper::binding {

DTL_RETVAL dtlConcurrentGetChildren(Generation* generation, const char* path, std::uint32_t browse,
                                    std::uint32_t timeout, std::uint32_t* count, _NodeInfo** node);

// The arguments of DTL_ASA_MSG_CB, in its order.
DTL_RETVAL dtlConcurrentSendMessage(Generation* generation, dtsa_type* dtsa, std::int32_t service,
                                    const std::uint8_t* ioi, const std::uint8_t* data,
                                    std::uint32_t dataLength, std::uint8_t* reply,
                                    std::uint32_t* replyLength, std::uint8_t* extStatus,
                                    std::uint32_t* extStatusLength, std::uint32_t timeout,
                                    DTL_CIP_COMPLETION completion, std::uint32_t param);

}  // namespace VeskWrapper::binding
