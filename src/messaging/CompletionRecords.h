// The completion record of one CIP request, and the table of live records through which a
// completion reaches its record by a 32-bit key (the width of the host's callback parameter).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace VeskWrapper::messaging {

// Besides the completion words, the record owns every area the host library writes into, so a
// completion that arrives after its waiter gave up still writes into live storage.
struct CipCallbackParams {
    explicit CipCallbackParams(std::uint32_t replyCapacity);

    // Set (with release) by the callback as its last access to the record.
    std::atomic<std::uint32_t> completionFlag{0};
    // Written by the callback before the flag.
    std::uint32_t completionStatus = 0;

    const std::uint8_t requestData = 0;
    std::vector<std::uint8_t> reply;  // zero-filled, the caller's capacity (at least one byte)
    std::uint32_t replyLength;        // the capacity until the host writes the reply's length
    std::array<std::uint8_t, 4> extendedStatus{};
    std::uint32_t extendedStatusLength = 4;
};

// Process-wide and never destroyed: completions may arrive on host threads while the process
// exits. Its mutex is held only for one insert, lookup or erase, never while taking another lock.
class CompletionRecords {
  public:
    static CompletionRecords& Instance();

    struct Created {
        std::uint32_t key;
        CipCallbackParams* record;
    };
    // A new zero-filled record under a key that no live record holds; never key 0.
    Created Create(std::uint32_t replyCapacity);
    // Null when no live record holds the key.
    CipCallbackParams* Find(std::uint32_t key);
    // Releases the record; an unknown key does nothing.
    void Release(std::uint32_t key);
    std::size_t LiveCount();

  private:
    CompletionRecords() = default;

    std::mutex mutex;
    std::unordered_map<std::uint32_t, std::unique_ptr<CipCallbackParams>> live;
    std::uint32_t lastKey = 0;
};

}  // namespace VeskWrapper::messaging
