// Reaches the provider's private and protected members from tests.
#pragma once

#include "VeskWrapper/BrowseProvider.h"
#include "binding/ConcurrencyLock.h"

namespace VeskWrapper {

class BrowseProviderTestAccess {
public:
    static std::atomic<bool>& initialized(BrowseProvider& p) { return p.initialized; }
    static std::atomic<bool>& resetNeeded(BrowseProvider& p) { return p.resetNeeded; }
    static bool& isTest(BrowseProvider& p) { return p.isTest; }
    static bool hasLibrary(BrowseProvider& p) { return p.dtlInstance != nullptr; }
    static void ResetDtl(BrowseProvider& p) { p.ResetDtl(); }
    static void InitDtl(BrowseProvider& p) { p.InitDtl(); }
    static void UninitDtl(BrowseProvider& p) { p.UninitDtl(); }

    static DTL_RETVAL GetChildren(BrowseProvider& p, const char* path, uint32_t browse,
                                  uint32_t timeout, uint32_t* count, _NodeInfo** node) {
        return p.dtlConcurrentGetChildren(path, browse, timeout, count, node);
    }
    static DTL_RETVAL SendMessage(BrowseProvider& p, dtsa_type* a, int32_t b, const uint8_t* c,
                                  const uint8_t* d, uint32_t e, uint8_t* f, uint32_t* g, uint8_t* h,
                                  uint32_t* i, uint32_t j, DTL_CIP_COMPLETION k, uint32_t l) {
        return p.dtlConcurrentSendMessage(a, b, c, d, e, f, g, h, i, j, k, l);
    }
    static dtsa_type* CreateDtsa(BrowseProvider& p, const char* path, uint32_t* error,
                                 uint32_t flags) {
        return p.dtlConcurrentCreateDtsaFromPath(path, error, flags);
    }
    static std::unique_ptr<char[]> GetStringCopy(const char* str) {
        return BrowseProvider::GetStringCopy(str);
    }
    static std::vector<DriverInfo> FetchDriversResults(const dtldriver_ex* d, uint32_t count) {
        return BrowseProvider::FetchDriversResults(d, count);
    }
    static bool doCipCall(BrowseProvider& p, dtsa_type* dtsa, int32_t svc, const uint8_t* ioi,
                          uint8_t* buf, uint32_t* len, uint32_t& error) {
        return p.doCipCall(dtsa, svc, ioi, buf, len, error);
    }
    static DTL_CIP_COMPLETION callback() { return &BrowseProvider::cipCallbackProc; }
    static uint32_t HandleDTLErrorStatus(uint32_t status, uint16_t ext) {
        return BrowseProvider::HandleDTLErrorStatus(status, ext);
    }
    static int32_t IsCIPSecurityConfigured(uint16_t ext) {
        return BrowseProvider::IsCIPSecurityConfigured(ext);
    }
    static int32_t ConvertEIPSOState(uint8_t state) {
        return BrowseProvider::ConvertEIPSOState(state);
    }
    static bool ConvertPrivate(BrowseProvider& p, const char16_t* path, char16_t* out) {
        return p.ConvertOstrelPathToCIPPath(path, out);
    }
    // The single instance if it exists; never creates it.
    static BrowseProvider* existingInstance() { return BrowseProvider::_instance.load(); }
};

// A provider object of the test's own (the protected constructor loads the host library).
class TestProvider : public BrowseProvider {
public:
    TestProvider() = default;
    using BrowseProvider::dtlCreateDtsaFromPath;
    using BrowseProvider::dtlCreateDtsaFromTarget;
    using BrowseProvider::dtlCreateTargetFromPathString;
    using BrowseProvider::dtlDestroyDtsa;
    using BrowseProvider::dtlDestroyTarget;
    using BrowseProvider::dtlGetChildren;
    using BrowseProvider::dtlGetTargetDrvrName_S;
    using BrowseProvider::dtlGetTargetSrvrName_S;
};

// Swaps the process-wide lock out for one scope, to exercise the "no lock" paths.
class WithoutConcurrencyLock {
public:
    WithoutConcurrencyLock() : saved(concurencyLock.exchange(nullptr)) {}
    ~WithoutConcurrencyLock() { concurencyLock.store(saved); }

private:
    platform::CriticalSection* saved;
};

}  // namespace VeskWrapper
