// What BrowseProvider keeps behind its interface: the published generation of the host
// library, what outlives a generation (the reset count, the last load failure, the
// application's CIP path cache), and the provider's private operations.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "VeskWrapper/BrowseProvider.h"
#include "binding/AttemptGate.h"
#include "binding/Generation.h"

namespace VeskWrapper::binding {

class ProviderImpl {
public:
    explicit ProviderImpl(BrowseProvider& provider) : facade(provider) {}
    static ProviderImpl& Of(BrowseProvider& provider) { return *provider.impl; }
    // The single instance if it exists; never creates it.
    static BrowseProvider* ExistingInstance() { return _instance.load(std::memory_order_acquire); }

    // The published generation; null before the first load and after disposal.
    std::shared_ptr<Generation> Current() const {
        std::lock_guard hold(publishGuard);
        return current;
    }
    bool IsCurrent(const Generation& generation) const {
        std::lock_guard hold(publishGuard);
        return current.get() == &generation;
    }
    // Puts `next` in the place of `present`, which is published and whose lock the caller
    // holds (or which is null, and the caller holds `creation`).
    void Publish(const std::shared_ptr<Generation>& present, std::shared_ptr<Generation> next) {
        VESK_CHECK(present == nullptr || present->concurencyLock.HeldByThisThread());
        std::lock_guard hold(publishGuard);
        VESK_CHECK(current == present);
        if (next == nullptr) {
            disposed = present;
        }
        current = std::move(next);
    }
    // The generation that disposal took out of use, while something still holds it.
    std::shared_ptr<Generation> Disposed() const {
        std::lock_guard hold(publishGuard);
        return disposed.lock();
    }
    // A published generation with a library: the operations' first test.
    std::shared_ptr<Generation> Initialized() const {
        auto present = Current();
        return present != nullptr && present->Loaded() ? present : nullptr;
    }
    // The published generation, after the reset it asks for.
    std::shared_ptr<Generation> AfterAskedReset() {
        if (const auto present = Current(); present != nullptr && present->resetNeeded.load()) {
            ResetDtl();
        }
        return Current();
    }

    void InitDtl();
    void UninitDtl();
    void ResetDtl();

    DTL_RETVAL dtlConcurrentGetChildren(const char* path, std::uint32_t browse,
                                        std::uint32_t timeout, std::uint32_t* count,
                                        _NodeInfo** node);
    DTL_RETVAL dtlConcurrentSendMessage(dtsa_type* dtsa, std::int32_t service,
                                        const std::uint8_t* ioi, const std::uint8_t* data,
                                        std::uint32_t dataLength, std::uint8_t* reply,
                                        std::uint32_t* replyLength, std::uint8_t* extStatus,
                                        std::uint32_t* extStatusLength, std::uint32_t timeout,
                                        DTL_CIP_COMPLETION completion, std::uint32_t param);
    // The provider's own forms of its two overridable operations.
    dtsa_type* dtlConcurrentCreateDtsaFromPath(const char* path, std::uint32_t* error,
                                               std::uint32_t flags);
    bool doCipCall(dtsa_type* dtsa, std::int32_t svcCode, const std::uint8_t* ioi,
                   std::uint8_t* dstBuf, std::uint32_t* dstBufLen, std::uint32_t& error);
    static std::unique_ptr<char[]> GetStringCopy(const char* str);

    static std::vector<DriverInfo> FetchDriversResults(const dtldriver_ex* drivers,
                                                       std::uint32_t count);

    bool ConvertOstrelPathToCIPPath(const char16_t* lpszOstrelPath, char16_t* pszCIPPath);

    // What the device queries share: a reset first if one is asked for, then the address
    // handle for the device's browse path, through the overridable creation. Null when none
    // was created, with `error` holding the creation's error word (19 also asks for a reset).
    dtsa_type* createDeviceHandle(const OptionalText& path, std::uint32_t& error);
    void destroyDeviceHandle(dtsa_type* dtsa);
    // doCipCall through the provider's overridable dispatch.
    bool sendThroughProvider(dtsa_type* dtsa, std::int32_t svcCode, const std::uint8_t* ioi,
                             std::uint8_t* dstBuf, std::uint32_t* dstBufLen, std::uint32_t& error) {
        return facade.doCipCall(dtsa, svcCode, ioi, dstBuf, dstBufLen, error);
    }

    static void DTL_CALL cipCallbackProc(std::uint32_t pobASA, std::uint32_t dwStatus);
    static std::uint32_t HandleDTLErrorStatus(std::uint32_t status, std::uint16_t extendStatus);
    static std::int32_t IsCIPSecurityConfigured(std::uint16_t extendStatus);
    static std::int32_t ConvertEIPSOState(std::uint8_t state);

    void SetLoadFailure(std::string failure) {
        std::lock_guard hold(loadFailureGuard);
        lastLoadFailure = std::move(failure);
    }
    std::string LoadFailure() const {
        std::lock_guard hold(loadFailureGuard);
        return lastLoadFailure;
    }

    static std::atomic<BrowseProvider*> _instance;
    static std::mutex syncRoot;  // held while the single instance is created

    BrowseProvider& facade;
    // Held by InitDtl, the one thing that publishes where nothing is published.
    std::mutex creation;
    std::atomic<std::uint64_t> resetCount{0};
    std::map<std::u16string, std::u16string> devicesCipPathCache;
    AttemptGate gate;  // RunRecovered's

private:
    mutable std::mutex publishGuard;  // a leaf lock
    std::shared_ptr<Generation> current;
    std::weak_ptr<Generation> disposed;
    mutable std::mutex loadFailureGuard;  // a leaf lock
    std::string lastLoadFailure;
};

}  // namespace VeskWrapper::binding
