// How a device's wire faults spoil a SendRRData reply on its way out: random bytes instead of
// the frame, half of it with the connection kept open, or part of it and then a close.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "model/Network.h"

namespace devsim {

struct Delivery {
    std::vector<uint8_t> bytes;
    bool closeAfter = false;  // close the connection once these bytes are sent
};

Delivery spoilReply(const dtl::model::WireFaults& faults, std::vector<uint8_t> frame,
                    std::mt19937& random);

}  // namespace devsim
