// Reads the little-endian fields of a device's reply, never past the bytes the reply holds. A
// read that does not fit fails the reader: it gives 0 (or no bytes), and so does every later
// read, so a decoder reads its fields and checks ok() once at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace VeskWrapper::messaging {

class ReplyReader {
public:
    explicit ReplyReader(std::span<const std::uint8_t> reply) : reply_(reply) {}

    std::uint8_t u8() { return static_cast<std::uint8_t>(little(1)); }
    std::uint16_t u16() { return static_cast<std::uint16_t>(little(2)); }
    std::uint32_t u32() { return little(4); }
    // A little-endian number of up to four bytes, zero-extended: all four, or what is left of
    // them when the reply ends sooner. Fails the reader when nothing is left.
    std::uint32_t upToU32() {
        const std::size_t left = ok_ ? reply_.size() - at_ : 0;
        if (left == 0) {
            ok_ = false;
            return 0;
        }
        return little(left < 4 ? left : 4);
    }
    // The next `count` bytes; empty (and the reader failed) when fewer are left.
    std::span<const std::uint8_t> bytes(std::size_t count) {
        return take(count) ? reply_.subspan(at_ - count, count) : std::span<const std::uint8_t>{};
    }

    bool ok() const { return ok_; }

private:
    bool take(std::size_t count) {
        if (!ok_ || count > reply_.size() - at_) {
            ok_ = false;
            return false;
        }
        at_ += count;
        return true;
    }
    std::uint32_t little(std::size_t count) {
        if (!take(count)) {
            return 0;
        }
        std::uint32_t value = 0;
        for (std::size_t i = count; i-- > 0;) {
            value = value << 8 | reply_[at_ - count + i];
        }
        return value;
    }

    std::span<const std::uint8_t> reply_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

}  // namespace VeskWrapper::messaging
