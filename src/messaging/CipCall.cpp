// One CIP request: sent to the host library, awaited within a bounded time, and handed to the
// registry of abandoned requests when its completion does not come in time.
#include <algorithm>
#include <cstring>

#include "binding/ProviderImpl.h"
#include "binding/SerialisedAccess.h"
#include "messaging/CompletionRecords.h"
#include "platform/Clock.h"

namespace VeskWrapper::binding {
namespace {

using messaging::CipCallbackParams;
using messaging::CompletionRecords;

constexpr std::uint32_t kHostTimeout = 2000;
constexpr int kPolls = 2000;
constexpr std::uint32_t kPollMilliseconds = 20;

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

bool ProviderImpl::doCipCall(dtsa_type* dtsa, std::int32_t svcCode, const std::uint8_t* ioi,
                             std::uint8_t* dstBuf, std::uint32_t* dstBufLen, std::uint32_t& error) {
    error = 0;
    const std::uint32_t capacity = *dstBufLen;
    std::memset(dstBuf, 0, capacity);

    const auto generation = Current();
    auto& records = CompletionRecords::Instance();
    const auto [key, record] = records.Create(capacity);
    record->generation = generation;
    const DTL_RETVAL sent = binding::dtlConcurrentSendMessage(
        generation.get(), dtsa, svcCode, ioi, &record->requestData, 0, record->reply.data(),
        &record->replyLength, record->extendedStatus.data(), &record->extendedStatusLength,
        kHostTimeout, &ProviderImpl::cipCallbackProc, key);
    if (sent != DTL_SUCCESS) {
        if (sent == DTL_E_NOT_INITIALIZED && generation != nullptr) {
            generation->resetNeeded.store(true);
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
        // settles the record. Without the registry nobody can settle it safely any more, and
        // the record is left alive.
        ConcurrencyLock::Hold hold(generation->concurencyLock);
        completed = record->completionFlag.load(std::memory_order_acquire) != 0;
        if (!completed && generation->abandonedCalls) {
            generation->abandonedCalls->push_back(key);
        }
        if (!completed) {
            error = NoCompletionResult;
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

void DTL_CALL ProviderImpl::cipCallbackProc(std::uint32_t pobASA, std::uint32_t dwStatus) {
    auto& records = CompletionRecords::Instance();
    CipCallbackParams* record = records.Find(pobASA);
    if (record == nullptr) {
        return;  // no live request: a stale or foreign key
    }
    // Until this callback settles the record nobody else changes it. Held here, so that the
    // generation outlives its lock, which is let go below.
    const std::shared_ptr<Generation> generation = record->generation;
    const void* filledIn = nullptr;
    {
        ConcurrencyLock::Hold hold(generation->concurencyLock);
        // Without a registry a waiter that gave up cannot be told from one that is still
        // there, so the record is filled in and never released here.
        std::vector<std::uint32_t>* registry = generation->abandonedCalls.get();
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

}  // namespace VeskWrapper::binding
