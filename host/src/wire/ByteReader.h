// Reads little-endian (and a few big-endian) fields from received bytes, never past their end.
// A read that does not fit fails the reader: it returns 0 (or no bytes), and every later read
// does the same, so a parser reads its fields and checks ok() once at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace dtl::enip {

class ByteReader {
public:
    explicit ByteReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    uint8_t u8() { return static_cast<uint8_t>(take(1) ? bytes_[at_ - 1] : 0); }
    uint16_t u16() { return static_cast<uint16_t>(little(2)); }
    uint32_t u32() { return static_cast<uint32_t>(little(4)); }
    uint16_t u16be() { return static_cast<uint16_t>(big(2)); }
    uint32_t u32be() { return static_cast<uint32_t>(big(4)); }

    // The next `count` bytes; empty (and the reader failed) when fewer are left.
    std::span<const uint8_t> bytes(size_t count) {
        return take(count) ? bytes_.subspan(at_ - count, count) : std::span<const uint8_t>{};
    }
    void skip(size_t count) { take(count); }
    // Everything not read yet.
    std::span<const uint8_t> rest() { return bytes(remaining()); }

    size_t remaining() const { return ok_ ? bytes_.size() - at_ : 0; }
    size_t position() const { return at_; }
    bool ok() const { return ok_; }
    // Every byte read and none missing.
    bool done() const { return ok_ && at_ == bytes_.size(); }
    // Fails the reader for a value that was read but is not acceptable.
    void fail() { ok_ = false; }

private:
    bool take(size_t count) {
        if (!ok_ || count > bytes_.size() - at_) {
            ok_ = false;
            return false;
        }
        at_ += count;
        return true;
    }
    uint64_t little(size_t count) {
        if (!take(count)) {
            return 0;
        }
        uint64_t value = 0;
        for (size_t i = 0; i < count; ++i) {
            value |= static_cast<uint64_t>(bytes_[at_ - count + i]) << (8 * i);
        }
        return value;
    }
    uint64_t big(size_t count) {
        if (!take(count)) {
            return 0;
        }
        uint64_t value = 0;
        for (size_t i = 0; i < count; ++i) {
            value = value << 8 | bytes_[at_ - count + i];
        }
        return value;
    }

    std::span<const uint8_t> bytes_;
    size_t at_ = 0;
    bool ok_ = true;
};

}  // namespace dtl::enip
