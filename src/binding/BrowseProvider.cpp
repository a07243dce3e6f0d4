// The single provider: its creation, construction and disposal.
#include "VeskWrapper/BrowseProvider.h"

#include <cstdlib>

#include "platform/Library.h"

namespace VeskWrapper {

std::atomic<BrowseProvider*> BrowseProvider::_instance{nullptr};
std::mutex BrowseProvider::syncRoot;

BrowseProvider& BrowseProvider::Instance() {
    if (BrowseProvider* existing = _instance.load(std::memory_order_acquire)) {
        return *existing;
    }
    std::lock_guard hold(syncRoot);
    BrowseProvider* provider = _instance.load(std::memory_order_acquire);
    if (provider == nullptr) {
        provider = new BrowseProvider();
        _instance.store(provider, std::memory_order_release);
        // The end-of-life clean-up. Registered after the host library was loaded and
        // initialised, so it runs before the host library's own exit handlers. The object
        // itself stays: threads that outlive main may still reach it.
        std::atexit([] {
            if (BrowseProvider* single = _instance.load(std::memory_order_acquire)) {
                if (!single->disposed) {
                    single->Dispose(false);
                }
            }
        });
    }
    return *provider;
}

BrowseProvider::BrowseProvider()
    : locker(std::make_unique<std::mutex>()),
      resetLocker(std::make_unique<std::mutex>()),
      abandonedCalls(std::make_unique<std::vector<std::uint32_t>>()) {
    InitDtl();
}

BrowseProvider::~BrowseProvider() {
    if (!disposed) {
        Dispose(false);
    }
}

void BrowseProvider::Dispose() {
    Dispose(true);
    disposed = true;  // the end-of-life clean-up does not run again
}

void BrowseProvider::Dispose(bool /*disposing*/) {
    UninitDtl();
    Removeabandoned();
}

}  // namespace VeskWrapper
