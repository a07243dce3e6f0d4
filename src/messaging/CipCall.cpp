// One CIP request: sent to the host library, awaited within a bounded time, and handed to the
// registry of abandoned requests when its completion does not come in time.
#include <algorithm>
#include <cstring>

#include "VeskWrapper/BrowseProvider.h"
#include "binding/ConcurrencyLock.h"
#include "messaging/CompletionRecords.h"
#include "platform/Clock.h"

namespace VeskWrapper {
namespace {

using messaging::CipCallbackParams;
using messaging::CompletionRecords;

constexpr std::uint32_t kHostTimeout = 2000;
constexpr int kPolls = 2000;
constexpr std::uint32_t kPollMilliseconds = 20;
constexpr std::uint32_t kNoCompletion = 18;

// Stores a completion in its record. Returns the address of the record's flag, which names
// the waiter to wake, or null when no live record holds the key.
const void* fillIn(CompletionRecords& records, std::uint32_t key, std::uint32_t status) {
    CipCallbackParams* record = records.Find(key);
    if (record == nullptr) {
        return nullptr;
    }
    const void* flagAddress = &record->completionFlag;
    record->completionStatus = status;
    // The last touch: from here on the waiter may release the record.
    record->completionFlag.store(1, std::memory_order_release);
    return flagAddress;
}

}  // namespace

bool BrowseProvider::doCipCall(dtsa_type* dtsa, std::int32_t svcCode, const std::uint8_t* ioi,
                               std::uint8_t* dstBuf, std::uint32_t* dstBufLen,
                               std::uint32_t& error) {
    error = 0;
    const std::uint32_t capacity = *dstBufLen;
    std::memset(dstBuf, 0, capacity);

    auto& records = CompletionRecords::Instance();
    const auto [key, record] = records.Create(capacity);
    const DTL_RETVAL sent = dtlConcurrentSendMessage(
        dtsa, svcCode, ioi, &record->requestData, 0, record->reply.data(), &record->replyLength,
        record->extendedStatus.data(), &record->extendedStatusLength, kHostTimeout,
        &BrowseProvider::cipCallbackProc, key);
    if (sent != DTL_SUCCESS) {
        if (sent == DTL_E_NOT_INITIALIZED) {
            resetNeeded.store(true);
        }
        records.Release(key);  // a refused request is never completed
        error = static_cast<std::uint32_t>(sent);
        return false;
    }

    // Each wait ends as soon as the completion is stored, so a reply is not held back until
    // the end of a poll interval; the count and the bound of the waits stay fixed.
    auto& clock = platform::CurrentClock();
    bool completed = false;
    for (int poll = 0; poll < kPolls && !completed; ++poll) {
        completed = record->completionFlag.load(std::memory_order_acquire) != 0;
        if (!completed) {
            clock.WaitForCompletion(record->completionFlag, kPollMilliseconds);
        }
    }

    if (!completed) {
        // The last look is taken under the lock that the callback holds, so exactly one side
        // settles the record. Without the lock or the registry nobody can settle it safely
        // any more, and the record is left alive.
        platform::CriticalSection* lock = concurencyLock.load(std::memory_order_acquire);
        if (lock != nullptr) {
            platform::CriticalSectionHold hold(*lock);
            completed = record->completionFlag.load(std::memory_order_acquire) != 0;
            BrowseProvider* single = _instance.load(std::memory_order_acquire);
            if (!completed && single != nullptr && single->abandonedCalls) {
                single->abandonedCalls->push_back(key);
            }
        }
        if (!completed) {
            error = kNoCompletion;
            return false;  // the record is no longer ours to touch
        }
    }

    // The host library wrote the reply into the record; only what it reported is copied.
    const std::uint32_t replyLength = std::min(record->replyLength, capacity);
    std::memcpy(dstBuf, record->reply.data(), replyLength);
    *dstBufLen = replyLength;

    const std::uint32_t status = record->completionStatus;
    error = status;
    if (status != DTL_SUCCESS && record->extendedStatusLength > 0) {
        std::uint16_t extendStatus = 0;
        std::memcpy(&extendStatus, record->extendedStatus.data(), sizeof(extendStatus));
        error = HandleDTLErrorStatus(status, extendStatus);
    }
    records.Release(key);
    return status == DTL_SUCCESS;
}

void DTL_CALL BrowseProvider::cipCallbackProc(std::uint32_t pobASA, std::uint32_t dwStatus) {
    auto& records = CompletionRecords::Instance();
    const void* filledIn = nullptr;
    platform::CriticalSection* lock = concurencyLock.load(std::memory_order_acquire);
    if (lock == nullptr) {
        // After disposal there is no registry to consult: the record is filled in and stays.
        filledIn = fillIn(records, pobASA, dwStatus);
    } else {
        platform::CriticalSectionHold hold(*lock);
        // Reached without creating the single instance: a completion must never load the host
        // library. Without a registry a waiter that gave up cannot be told from one that is
        // still there, so the record is filled in and never released here.
        BrowseProvider* single = _instance.load(std::memory_order_acquire);
        std::vector<std::uint32_t>* registry = single ? single->abandonedCalls.get() : nullptr;
        if (registry != nullptr) {
            auto found = std::find(registry->begin(), registry->end(), pobASA);
            if (found != registry->end()) {
                registry->erase(found);
                records.Release(pobASA);  // its waiter gave up: nothing is stored
                return;
            }
        }
        filledIn = fillIn(records, pobASA, dwStatus);
    }
    if (filledIn != nullptr) {
        platform::CurrentClock().SignalCompletion(filledIn);
    }
}

}  // namespace VeskWrapper
