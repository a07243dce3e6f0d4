/*
 * Fits an outcome into the caller's buffers, records how much was written and only then calls
 * back.
 */
#include "api/Completion.h"

#include <algorithm>
#include <cstring>

namespace dtl::api {

void complete(const Completion& c, uint32_t status, std::span<const uint8_t> data,
              std::span<const uint16_t> extendedStatus) {
    auto replyBytes = static_cast<uint32_t>(std::min<size_t>(data.size(), c.replyCapacity));
    // Only success gives way to the truncation status; a failure keeps its own code, though its
    // data is cut as well.
    if (replyBytes < data.size() && status == DTL_SUCCESS) {
        status = DTL_E_BUFFER_TOO_SMALL;
    }
    if (replyBytes > 0) {
        std::memcpy(c.reply, data.data(), replyBytes);
    }
    *c.replyLength = replyBytes;
    if (c.extStatusLength != nullptr) {
        // Capacity counts bytes: 5 allows 2 whole words, so the length becomes 4.
        uint32_t words =
            std::min<uint32_t>(static_cast<uint32_t>(extendedStatus.size()), c.extCapacity / 2);
        for (uint32_t i = 0; i < words; ++i) {
            c.extStatus[2 * i] = static_cast<uint8_t>(extendedStatus[i]);
            c.extStatus[2 * i + 1] = static_cast<uint8_t>(extendedStatus[i] >> 8);
        }
        *c.extStatusLength = 2 * words;
    }
    c.callback(c.param, status);
}

}  // namespace dtl::api
