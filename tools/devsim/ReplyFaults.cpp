/*
 * Applies at most one fault to a finished reply frame and passes it on untouched when none is set.
 * Garbage wins over truncation when both are set.
 */
#include "ReplyFaults.h"

#include "wire/Encapsulation.h"

namespace devsim {

Delivery spoilReply(const dtl::model::WireFaults& faults, std::vector<uint8_t> frame,
                    std::mt19937& random) {
    if (faults.garbageReply) {
        std::uniform_int_distribution<int> byte(0, 255);
        for (auto& b : frame) {
            b = static_cast<uint8_t>(byte(random));
        }
        // Never by chance the header of the reply that was due.
        if (frame.size() >= 2 && frame[0] == (dtl::enip::command::kSendRRData & 0xFF) &&
            frame[1] == 0) {
            frame[1] = 0xA5;
        }
        return {std::move(frame), false};
    }
    if (faults.truncatedReply || faults.closeMidReply) {
        // Integer division: a 41-byte frame keeps its first 20 bytes.
        frame.resize(frame.size() / 2);
        return {std::move(frame), faults.closeMidReply};
    }
    return {std::move(frame), false};
}

}  // namespace devsim
