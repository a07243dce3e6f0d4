// The completion record of one CIP request, and the table of live records through which a
// completion reaches its record by a 32-bit key (the width of the host's callback parameter).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace VeskWrapper::binding {
class Generation;
}

namespace VeskWrapper::messaging {

// Besides the completion words, the record owns every area the host library writes into, so a
// completion that arrives after its waiter gave up still writes into live storage.
struct CipCallbackParams {
    // Zero-filled for a request with a reply of up to `replyCapacity` bytes; keeps its storage.
    void Reset(std::uint32_t replyCapacity);

    // Set (with release) by the callback as its last access to the record.
    std::atomic<std::uint32_t> completionFlag{0};
    // Written by the callback before the flag.
    std::uint32_t completionStatus = 0;

    const std::uint8_t requestData = 0;
    std::vector<std::uint8_t> reply;  // zero-filled, the caller's capacity (at least one byte)
    std::uint32_t replyLength = 0;    // the capacity until the host writes the reply's length
    std::array<std::uint8_t, 4> extendedStatus{};
    std::uint32_t extendedStatusLength = 4;

    // The generation the request was sent on: its lock and registry settle the record. Set
    // before the send, dropped when the record is released.
    std::shared_ptr<binding::Generation> generation;
};

// Process-wide and never destroyed: completions may arrive on host threads while the process
// exits. Records live in slots that are never freed and are used again once released, so
// that a request allocates nothing once the table has as many slots as requests have been in
// flight at once. A key names a slot and how often the slot has been used, so a stale key
// finds nothing.
//
// Threads: any thread may call any member; nothing here blocks. Find() writes nothing, so
// the completion callback never waits here while it holds concurencyLock.
class CompletionRecords {
public:
    static CompletionRecords& Instance();

    struct Created {
        std::uint32_t key;
        CipCallbackParams* record;
    };
    // A zero-filled record under a key that no live record holds; never key 0.
    Created Create(std::uint32_t replyCapacity);
    // Null when no live record holds the key.
    CipCallbackParams* Find(std::uint32_t key);
    // Releases the record; an unknown key does nothing.
    void Release(std::uint32_t key);
    std::size_t LiveCount();

private:
    CompletionRecords() = default;

    static constexpr unsigned kIndexBits = 20;  // up to a million records live at once
    static constexpr std::uint32_t kIndexMask = (1u << kIndexBits) - 1;
    static constexpr std::uint32_t kChunkSlots = 1024;
    static constexpr std::uint32_t kChunks = (kIndexMask + 1) / kChunkSlots;
    static constexpr std::uint32_t kNoSlot = kIndexMask;  // the end of the free list

    struct Slot {
        CipCallbackParams record;
        std::atomic<std::uint32_t> key{0};  // the live record's key; 0 while free
        std::uint32_t uses = 0;             // owned by whoever holds the slot
        std::atomic<std::uint32_t> nextFree{kNoSlot};
    };
    struct Chunk {
        std::array<Slot, kChunkSlots> slots;
    };

    Slot* slotAt(std::uint32_t index);
    Slot* takeFreeSlot(std::uint32_t& index);
    void pushFree(std::uint32_t index, Slot& slot);

    std::array<std::atomic<Chunk*>, kChunks> chunks{};
    std::atomic<std::uint32_t> slotsMade{0};
    // The free list: a stack of slot indices; the high half counts pushes against reuse races.
    std::atomic<std::uint64_t> freeHead{kNoSlot};
    std::atomic<std::size_t> live{0};
};

}  // namespace VeskWrapper::messaging
