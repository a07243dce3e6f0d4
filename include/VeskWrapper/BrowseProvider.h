// The facade through which an application uses the host communication library.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "VeskWrapper/DeviceProperties.h"
#include "VeskWrapper/DriverInfo.h"
#include "VeskWrapper/PropertyBag.h"
#include "VeskWrapper/ResultCodes.h"
#include "VeskWrapper/SNodeInfo.h"
#include "VeskWrapper/Text.h"
#include "dtl/dtl.h"

namespace VeskWrapper {

namespace platform {
class Library;
}
namespace messaging {
class ScopedDeviceHandle;
}

class BrowseProvider {
public:
    // The single provider of the process, created (and the host library loaded) on first use.
    static BrowseProvider& Instance();

    virtual ~BrowseProvider();
    BrowseProvider(const BrowseProvider&) = delete;
    BrowseProvider& operator=(const BrowseProvider&) = delete;

    // Shuts the host library down; the provider stays, uninitialised.
    void Dispose();

    std::vector<DriverInfo> GetDriverList();

    std::uint32_t ExploreNode(const OptionalText& path);
    std::vector<SNodeInfo> GetChildren(const OptionalText& path, std::uint32_t timeout,
                                       std::uint32_t& result);

    std::u16string ConvertOstrelPathToCIPPath(const OptionalText& ostrelPath);
    void FillSNodeInfosWithCipPath(std::vector<SNodeInfo>& SNodeInfos);
    std::map<std::u16string, std::u16string>& DevicesCipPathCache() { return devicesCipPathCache; }

    // Candidate combined CIP paths of a primary CIP path and a relative path; no host library.
    static std::vector<std::u16string> ConcatenateRelativeCIPPath(
        const OptionalText& primaryCIPPath, const OptionalText& relativeCIPPath);

    PropertyBag GetAllProperties(const OptionalText& path, std::int32_t componentIndex,
                                 std::uint32_t& result);
    std::int32_t NumberOfSubComponents(const OptionalText& path);
    bool HasAtLeastTwoActiveEthernetPorts(const OptionalText& path, std::uint32_t& result);

    // The device queries again, each with what the form above cannot tell; they send the same
    // requests and answer the same values. In both forms a reply shorter than the fields read
    // from it counts as a failed request; a result that says why names it ShortReplyResult
    // (GetAllProperties: also in the form above, for the identity reply).
    //
    // GetAllProperties, and the product name's bytes and whether they converted (empty bytes
    // when the bag is empty).
    PropertyBag GetAllProperties(const OptionalText& path, std::int32_t componentIndex,
                                 std::uint32_t& result, ProductNameBytes& productName);
    // NumberOfSubComponents, and why it answered 0 when the device did not tell: 19 when the
    // provider is not initialised, the handle creation's error word, or the request's error.
    // 0 when the count is the device's.
    std::int32_t NumberOfSubComponents(const OptionalText& path, std::uint32_t& result);
    // HasAtLeastTwoActiveEthernetPorts with the same answer and the same `result`, and why
    // the device's number of links is not known: 19 when the provider is not initialised,
    // the handle creation's error word, or the error of the request for it (0x40F and 0x41F
    // among them, which answer true). 0 when the device told it.
    bool HasAtLeastTwoActiveEthernetPorts(const OptionalText& path, std::uint32_t& result,
                                          std::uint32_t& linkCountResult);

    // Releases the registry of abandoned requests (not the records in it).
    void Removeabandoned();

    // Why the last attempt to load the host library failed: "the host library did not load: "
    // and the loader's message, or the entry point that was missing; or, from a host library
    // that tells it, why it did not start: "the host library did not start: DTL_INIT_QMX_EX
    // answered 42: " and its reason (a configuration file it could not use). Empty when it
    // loaded and started. Safe from any thread.
    std::string LastLoadFailure() const;

    // How many resets (unloading and loading the host library again) have begun so far. An
    // operation during which it changed may have had requests cancelled or refused by the
    // reset, which says nothing about the device. Safe from any thread.
    std::uint64_t ResetCount() const { return resetCount.load(); }

protected:
    BrowseProvider();

    void InitDtl();
    void UninitDtl();
    void ResetDtl();

    virtual dtsa_type* dtlConcurrentCreateDtsaFromPath(const char* path, std::uint32_t* error,
                                                       std::uint32_t flags);
    virtual bool doCipCall(dtsa_type* dtsa, std::int32_t svcCode, const std::uint8_t* ioi,
                           std::uint8_t* dstBuf, std::uint32_t* dstBufLen, std::uint32_t& error);
    virtual void Dispose(bool disposing);

private:
    friend class BrowseProviderTestAccess;
    friend class messaging::ScopedDeviceHandle;

    // A host call made without concurencyLock: it holds libraryGuard shared, which ResetDtl and
    // UninitDtl hold exclusively while they unload and reload the library. Answers notLoaded
    // without calling when no library is loaded.
    template <typename Result, typename Call>
    Result withLoadedLibrary(Result notLoaded, Call&& call) {
        std::shared_lock hold(libraryGuard);
        if (!initialized.load(std::memory_order_acquire)) {
            return notLoaded;
        }
        return call();
    }

    void runLoadSequence();
    void unloadLibrary();
    void clearEntryPoints();
    // A serialised host call: concurencyLock held for the call only. False when not made.
    template <typename Call>
    bool underConcurrencyLock(Call&& call);

    DTL_RETVAL dtlConcurrentGetChildren(const char* path, std::uint32_t browse,
                                        std::uint32_t timeout, std::uint32_t* count,
                                        _NodeInfo** node);
    DTL_RETVAL dtlConcurrentSendMessage(dtsa_type* a, std::int32_t b, const std::uint8_t* c,
                                        const std::uint8_t* d, std::uint32_t e, std::uint8_t* f,
                                        std::uint32_t* g, std::uint8_t* h, std::uint32_t* i,
                                        std::uint32_t j, DTL_CIP_COMPLETION k, std::uint32_t l);
    static std::unique_ptr<char[]> GetStringCopy(const char* str);

    static std::vector<DriverInfo> FetchDriversResults(const dtldriver_ex* drivers,
                                                       std::uint32_t count);

    bool ConvertOstrelPathToCIPPath(const char16_t* lpszOstrelPath, char16_t* pszCIPPath);

    // What the device queries share: a reset first if one is asked for, then the address
    // handle for the device's browse path. Null when none was created, with `error` holding
    // the creation's error word (19 also asks for a reset).
    dtsa_type* createDeviceHandle(const OptionalText& path, std::uint32_t& error);
    void destroyDeviceHandle(dtsa_type* dtsa);

    static void DTL_CALL cipCallbackProc(std::uint32_t pobASA, std::uint32_t dwStatus);
    static std::uint32_t HandleDTLErrorStatus(std::uint32_t status, std::uint16_t extendStatus);
    static std::int32_t IsCIPSecurityConfigured(std::uint16_t extendStatus);
    static std::int32_t ConvertEIPSOState(std::uint8_t state);

    std::unique_ptr<platform::Library> dtlInstance;
    DTL_INIT_QMX_EX_FN dtlInit = nullptr;
    DTL_KELPO_EXPLORE_PATH_FN dtlExplorePath = nullptr;
    std::atomic<bool> resetNeeded{false};
    std::atomic<std::uint64_t> resetCount{0};
    DTL_UNINIT_FN dtlUninit = nullptr;
    DTL_ASA_MSG_CB_FN dtlSendMessage = nullptr;
    DTL_DRIVER_LIST_EX_FN dtlGetDriverList = nullptr;
    DTL_SetDriverListEntryType_FN dtlSetDriverListEntry = nullptr;
    static std::atomic<BrowseProvider*> _instance;
    static std::mutex syncRoot;
    std::map<std::u16string, std::u16string> devicesCipPathCache;
    mutable std::mutex loadFailureGuard;  // a leaf lock: nothing is called while holding it
    std::string lastLoadFailure;
    void setLoadFailure(std::string failure);

protected:
    DTL_DestroyDtsa_FN dtlDestroyDtsa = nullptr;
    DTL_CreateDtsaFromPathString_FN dtlCreateDtsaFromPath = nullptr;
    DTL_KELPO_GET_CHILDREN_FN dtlGetChildren = nullptr;
    DTL_CreateTargetFromPathString_FN dtlCreateTargetFromPathString = nullptr;
    DTL_CreateDtsaFromTarget_FN dtlCreateDtsaFromTarget = nullptr;
    DTL_GetTargetName_FN dtlGetTargetSrvrName_S = nullptr;
    DTL_GetTargetName_FN dtlGetTargetDrvrName_S = nullptr;
    DTL_DestroyTarget_FN dtlDestroyTarget = nullptr;
    bool isTest = false;
    // Stored with release after the entry points, read with acquire before one is used.
    std::atomic<bool> initialized{false};
    std::unique_ptr<std::mutex> locker;
    std::unique_ptr<std::mutex> resetLocker;

public:
    // Requests whose waiter gave up before their completion arrived; absent after disposal.
    std::unique_ptr<std::vector<std::uint32_t>> abandonedCalls;

private:
    std::shared_mutex libraryGuard;
    bool disposed = false;
};

}  // namespace VeskWrapper
