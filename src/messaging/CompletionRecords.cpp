/*
 * Hands out reusable records for requests in flight and finds them again by key. Create takes a
 * slot from the free list or makes a new one, resets its record and publishes the key; Release
 * withdraws the key before the slot goes back on the list. The published key is what makes a
 * record reachable, so the stores and exchanges on it order every hand-over between threads.
 */
#include "messaging/CompletionRecords.h"

#include <algorithm>
#include <new>

#include "binding/Generation.h"

namespace VeskWrapper::messaging {

void CipCallbackParams::Reset(std::uint32_t replyCapacity) {
    // Relaxed is enough here: Create publishes the key with release only after the reset.
    completionFlag.store(0, std::memory_order_relaxed);
    completionStatus = 0;
    // At least one byte, so that data() gives a real address even for a capacity of 0.
    reply.assign(std::max<std::uint32_t>(replyCapacity, 1), 0);
    replyLength = replyCapacity;
    extendedStatus.fill(0);
    extendedStatusLength = static_cast<std::uint32_t>(extendedStatus.size());
}

CompletionRecords& CompletionRecords::Instance() {
    static auto* table = new CompletionRecords();
    return *table;
}

CompletionRecords::Slot* CompletionRecords::slotAt(std::uint32_t index) {
    // With 1024 slots to a chunk, index 2500 is slot 452 of chunk 2.
    Chunk* chunk = chunks[index / kChunkSlots].load(std::memory_order_acquire);
    return chunk == nullptr ? nullptr : &chunk->slots[index % kChunkSlots];
}

CompletionRecords::Slot* CompletionRecords::takeFreeSlot(std::uint32_t& index) {
    std::uint64_t head = freeHead.load(std::memory_order_acquire);
    // A failed exchange reloads head, so each round looks at the current top of the list.
    while (static_cast<std::uint32_t>(head) != kNoSlot) {
        index = static_cast<std::uint32_t>(head);
        Slot* slot = slotAt(index);
        // The count in the high half makes the exchange fail if the slot was taken and pushed
        // back meanwhile, whatever nextFree read then.
        const std::uint64_t next =
            (head & ~std::uint64_t{kIndexMask}) | slot->nextFree.load(std::memory_order_relaxed);
        if (freeHead.compare_exchange_weak(head, next, std::memory_order_acquire)) {
            return slot;
        }
    }
    index = slotsMade.fetch_add(1, std::memory_order_relaxed);
    if (index >= kNoSlot) {
        throw std::bad_alloc();
    }
    auto& chunk = chunks[index / kChunkSlots];
    if (chunk.load(std::memory_order_acquire) == nullptr) {
        auto* made = new Chunk();
        Chunk* none = nullptr;
        // Threads with new indices in the same chunk may race to make it; the loser drops its own
        // and slotAt below finds the winner's.
        if (!chunk.compare_exchange_strong(none, made, std::memory_order_acq_rel)) {
            delete made;  // another thread made it first
        }
    }
    return slotAt(index);
}

void CompletionRecords::pushFree(std::uint32_t index, Slot& slot) {
    std::uint64_t head = freeHead.load(std::memory_order_relaxed);
    std::uint64_t next;
    do {
        slot.nextFree.store(static_cast<std::uint32_t>(head), std::memory_order_relaxed);
        // Pushing slot 12 onto count 3, top 7 gives count 4, top 12, with slot 12 linking to 7.
        next = ((head >> 32) + 1) << 32 | index;
    } while (!freeHead.compare_exchange_weak(head, next, std::memory_order_release,
                                             std::memory_order_relaxed));
}

CompletionRecords::Created CompletionRecords::Create(std::uint32_t replyCapacity) {
    std::uint32_t index = 0;
    Slot* slot = takeFreeSlot(index);
    slot->record.Reset(replyCapacity);
    // Index + 1 in the low bits, so that no key is 0; the slot's use count above them.
    const std::uint32_t key = (++slot->uses << kIndexBits) | (index + 1);
    slot->key.store(key, std::memory_order_release);
    live.fetch_add(1, std::memory_order_relaxed);
    return {key, &slot->record};
}

CipCallbackParams* CompletionRecords::Find(std::uint32_t key) {
    // Low bits of 0 wrap to 0xFFFFFFFF, which the bound below rejects.
    const std::uint32_t index = (key & kIndexMask) - 1;
    if (key == 0 || index >= slotsMade.load(std::memory_order_acquire)) {
        return nullptr;
    }
    Slot* slot = slotAt(index);
    // The chunk can still be null, because slotsMade is raised before the chunk is stored.
    if (slot == nullptr || slot->key.load(std::memory_order_acquire) != key) {
        return nullptr;
    }
    return &slot->record;
}

void CompletionRecords::Release(std::uint32_t key) {
    const std::uint32_t index = (key & kIndexMask) - 1;
    if (key == 0 || index >= slotsMade.load(std::memory_order_acquire)) {
        return;
    }
    Slot* slot = slotAt(index);
    std::uint32_t held = key;
    // Exchanging the key for 0 lets exactly one caller release the record; a repeated release
    // stops here.
    if (slot == nullptr || !slot->key.compare_exchange_strong(held, 0, std::memory_order_acq_rel)) {
        return;
    }
    // Must come before pushFree, after which another thread may own the slot.
    slot->record.generation.reset();
    live.fetch_sub(1, std::memory_order_relaxed);
    pushFree(index, *slot);
}

std::size_t CompletionRecords::LiveCount() {
    return live.load(std::memory_order_relaxed);
}

}  // namespace VeskWrapper::messaging
