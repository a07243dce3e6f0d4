// One accepted request's way back to its caller: where the reply goes and whom to call.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "dtl/dtl.h"

namespace dtl::api {

struct Completion {
    DTL_CIP_COMPLETION callback = nullptr;
    uint32_t param = 0;
    uint8_t* reply = nullptr;
    uint32_t* replyLength = nullptr;
    uint32_t replyCapacity = 0;
    uint8_t* extStatus = nullptr;
    uint32_t* extStatusLength = nullptr;  // may be null
    uint32_t extCapacity = 0;
};

struct Outcome {
    uint32_t status = DTL_SUCCESS;
    std::vector<uint8_t> data;
    std::vector<uint16_t> extendedStatus;
};

// Writes the outcome into the caller's areas, then calls the completion function; the spans
// are not read once the function runs. Called with no lock of the library held.
void complete(const Completion& completion, uint32_t status, std::span<const uint8_t> data,
              std::span<const uint16_t> extendedStatus);
inline void complete(const Completion& completion, const Outcome& outcome) {
    complete(completion, outcome.status, outcome.data, outcome.extendedStatus);
}

}  // namespace dtl::api
