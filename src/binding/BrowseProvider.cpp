// The single provider: its creation, construction and disposal; the protected operations
// forward to the implementation.
#include "VeskWrapper/BrowseProvider.h"

#include <cstdlib>

#include "binding/ProviderImpl.h"
#include "platform/ProcessEnd.h"

namespace VeskWrapper {

using binding::ProviderImpl;

std::atomic<BrowseProvider*> ProviderImpl::_instance{nullptr};
std::mutex ProviderImpl::syncRoot;

BrowseProvider& BrowseProvider::Instance() {
    if (BrowseProvider* existing = ProviderImpl::_instance.load(std::memory_order_acquire)) {
        return *existing;
    }
    std::lock_guard hold(ProviderImpl::syncRoot);
    BrowseProvider* provider = ProviderImpl::_instance.load(std::memory_order_acquire);
    if (provider == nullptr) {
        provider = new BrowseProvider();
        ProviderImpl::_instance.store(provider, std::memory_order_release);
        // The end-of-life clean-up. Registered after the host library was loaded and
        // initialised, so it runs before the host library's own exit handlers. The object
        // itself stays: threads that outlive main may still reach it. After an explicit
        // disposal nothing is published, and it does nothing. Nor when the process is ending
        // without its threads (platform/ProcessEnd.h): the host library's threads are gone
        // then, and shutting it down could wait for them for good.
        std::atexit([] {
            if (!platform::ProcessEnding()) {
                ProviderImpl::_instance.load(std::memory_order_acquire)->Dispose(false);
            }
        });
    }
    return *provider;
}

BrowseProvider::BrowseProvider() : impl(std::make_unique<ProviderImpl>(*this)) {
    InitDtl();
}

BrowseProvider::~BrowseProvider() {
    Dispose(false);
}

void BrowseProvider::Dispose() {
    Dispose(true);
}

void BrowseProvider::Dispose(bool /*disposing*/) {
    UninitDtl();
    Removeabandoned();
}

void BrowseProvider::InitDtl() {
    impl->InitDtl();
}

void BrowseProvider::UninitDtl() {
    impl->UninitDtl();
}

void BrowseProvider::ResetDtl() {
    impl->ResetDtl();
}

dtsa_type* BrowseProvider::dtlConcurrentCreateDtsaFromPath(const char* path, std::uint32_t* error,
                                                           std::uint32_t flags) {
    return impl->dtlConcurrentCreateDtsaFromPath(path, error, flags);
}

bool BrowseProvider::doCipCall(dtsa_type* dtsa, std::int32_t svcCode, const std::uint8_t* ioi,
                               std::uint8_t* dstBuf, std::uint32_t* dstBufLen,
                               std::uint32_t& error) {
    return impl->doCipCall(dtsa, svcCode, ioi, dstBuf, dstBufLen, error);
}

std::map<std::u16string, std::u16string>& BrowseProvider::DevicesCipPathCache() {
    return impl->devicesCipPathCache;
}

std::uint64_t BrowseProvider::ResetCount() const {
    return impl->resetCount.load();
}

std::string BrowseProvider::LastLoadFailure() const {
    return impl->LoadFailure();
}

}  // namespace VeskWrapper
