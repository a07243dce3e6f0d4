#include "messaging/CompletionRecords.h"

#include <algorithm>

namespace VeskWrapper::messaging {

CipCallbackParams::CipCallbackParams(std::uint32_t replyCapacity)
    : reply(std::max<std::uint32_t>(replyCapacity, 1)), replyLength(replyCapacity) {}

CompletionRecords& CompletionRecords::Instance() {
    static auto* table = new CompletionRecords();
    return *table;
}

CompletionRecords::Created CompletionRecords::Create(std::uint32_t replyCapacity) {
    auto record = std::make_unique<CipCallbackParams>(replyCapacity);
    CipCallbackParams* address = record.get();
    std::lock_guard hold(mutex);
    // Keys are handed out in turn, so a key comes back only after four billion requests, and
    // then only if no live record still holds it.
    do {
        ++lastKey;
    } while (lastKey == 0 || live.contains(lastKey));
    live.emplace(lastKey, std::move(record));
    return {lastKey, address};
}

CipCallbackParams* CompletionRecords::Find(std::uint32_t key) {
    std::lock_guard hold(mutex);
    auto found = live.find(key);
    return found == live.end() ? nullptr : found->second.get();
}

void CompletionRecords::Release(std::uint32_t key) {
    std::unique_ptr<CipCallbackParams> released;
    {
        std::lock_guard hold(mutex);
        auto found = live.find(key);
        if (found == live.end()) {
            return;
        }
        released = std::move(found->second);
        live.erase(found);
    }
}

std::size_t CompletionRecords::LiveCount() {
    std::lock_guard hold(mutex);
    return live.size();
}

}  // namespace VeskWrapper::messaging
