// Reaches the provider's private and protected members from tests.
#pragma once

#include <optional>

#include "binding/ProviderImpl.h"

namespace VeskWrapper {

class BrowseProviderTestAccess {
public:
    using Generation = binding::Generation;
    using Impl = binding::ProviderImpl;

    static Impl& impl(BrowseProvider& p) { return Impl::Of(p); }
    static std::shared_ptr<Generation> generation(BrowseProvider& p) { return impl(p).Current(); }
    // Whether the published generation has a library. Set false, a generation without one is
    // published in its place, until it is set true again.
    class LoadedFlag {
    public:
        explicit LoadedFlag(BrowseProvider& p) : impl(Impl::Of(p)) {}
        operator bool() const {
            const auto g = impl.Current();
            return g != nullptr && g->Loaded();
        }
        LoadedFlag& operator=(bool loaded) {
            static std::shared_ptr<Generation> stashed;
            const auto present = impl.Current();
            if (!loaded && stashed == nullptr) {
                stashed = present;
                replace(present, std::make_shared<Generation>());
            } else if (loaded && stashed != nullptr) {
                replace(present, std::move(stashed));
                stashed = nullptr;
            }
            return *this;
        }

    private:
        void replace(const std::shared_ptr<Generation>& present, std::shared_ptr<Generation> next) {
            std::optional<binding::ConcurrencyLock::Hold> hold;
            if (present != nullptr) {
                hold.emplace(present->concurencyLock);
            }
            impl.Publish(present, std::move(next));
        }
        Impl& impl;
    };
    static LoadedFlag initialized(BrowseProvider& p) { return LoadedFlag(p); }
    // The published generation's flag, held while it is looked at or set; after disposal none
    // (reads false, setting does nothing).
    class ResetFlag {
    public:
        explicit ResetFlag(std::shared_ptr<Generation> of) : generation(std::move(of)) {}
        ResetFlag& operator=(bool needed) {
            if (generation != nullptr) {
                generation->resetNeeded.store(needed);
            }
            return *this;
        }
        bool load() const { return generation != nullptr && generation->resetNeeded.load(); }
        operator bool() const { return load(); }

    private:
        std::shared_ptr<Generation> generation;
    };
    static ResetFlag resetNeeded(BrowseProvider& p) { return ResetFlag(generation(p)); }
    static bool hasLibrary(BrowseProvider& p) { return initialized(p); }
    // The published generation's lock; null when none is published.
    static binding::ConcurrencyLock* concurencyLock(BrowseProvider& p) {
        const auto g = generation(p);
        return g != nullptr ? &g->concurencyLock : nullptr;
    }
    // The published generation's registry (take its lock around a look while requests run);
    // an absent one when none is published.
    static std::unique_ptr<std::vector<std::uint32_t>>& abandonedCalls(BrowseProvider& p) {
        static std::unique_ptr<std::vector<std::uint32_t>> none;
        const auto g = generation(p);
        return g != nullptr ? g->abandonedCalls : none;
    }
    static void ResetDtl(BrowseProvider& p) { impl(p).ResetDtl(); }
    static void InitDtl(BrowseProvider& p) { impl(p).InitDtl(); }
    static void UninitDtl(BrowseProvider& p) { impl(p).UninitDtl(); }

    static DTL_RETVAL GetChildren(BrowseProvider& p, const char* path, uint32_t browse,
                                  uint32_t timeout, uint32_t* count, _NodeInfo** node) {
        return impl(p).dtlConcurrentGetChildren(path, browse, timeout, count, node);
    }
    static DTL_RETVAL SendMessage(BrowseProvider& p, dtsa_type* a, int32_t b, const uint8_t* c,
                                  const uint8_t* d, uint32_t e, uint8_t* f, uint32_t* g, uint8_t* h,
                                  uint32_t* i, uint32_t j, DTL_CIP_COMPLETION k, uint32_t l) {
        return impl(p).dtlConcurrentSendMessage(a, b, c, d, e, f, g, h, i, j, k, l);
    }
    static dtsa_type* CreateDtsa(BrowseProvider& p, const char* path, uint32_t* error,
                                 uint32_t flags) {
        return impl(p).dtlConcurrentCreateDtsaFromPath(path, error, flags);
    }
    static std::unique_ptr<char[]> GetStringCopy(const char* str) {
        return Impl::GetStringCopy(str);
    }
    static std::vector<DriverInfo> FetchDriversResults(const dtldriver_ex* d, uint32_t count) {
        return Impl::FetchDriversResults(d, count);
    }
    // Through the provider's overridable dispatch.
    static bool doCipCall(BrowseProvider& p, dtsa_type* dtsa, int32_t svc, const uint8_t* ioi,
                          uint8_t* buf, uint32_t* len, uint32_t& error) {
        return impl(p).sendThroughProvider(dtsa, svc, ioi, buf, len, error);
    }
    static DTL_CIP_COMPLETION callback() { return &Impl::cipCallbackProc; }
    static uint32_t HandleDTLErrorStatus(uint32_t status, uint16_t ext) {
        return Impl::HandleDTLErrorStatus(status, ext);
    }
    static int32_t IsCIPSecurityConfigured(uint16_t ext) {
        return Impl::IsCIPSecurityConfigured(ext);
    }
    static int32_t ConvertEIPSOState(uint8_t state) { return Impl::ConvertEIPSOState(state); }
    static bool ConvertPrivate(BrowseProvider& p, const char16_t* path, char16_t* out) {
        return impl(p).ConvertOstrelPathToCIPPath(path, out);
    }
    // The single instance if it exists; never creates it.
    static BrowseProvider* existingInstance() { return Impl::ExistingInstance(); }

    // Publishes `next` in place of the published generation for one scope (null: none, as
    // after disposal; a generation without a library: not loaded), then puts it back.
    class Published {
    public:
        Published(BrowseProvider& p, std::shared_ptr<Generation> next)
            : impl(Impl::Of(p)), saved(impl.Current()) {
            swap(saved, std::move(next));
        }
        ~Published() { swap(impl.Current(), saved); }

    private:
        void swap(const std::shared_ptr<Generation>& present, std::shared_ptr<Generation> next) {
            std::optional<binding::ConcurrencyLock::Hold> hold;
            if (present != nullptr) {
                hold.emplace(present->concurencyLock);
            }
            impl.Publish(present, std::move(next));
        }
        Impl& impl;
        std::shared_ptr<Generation> saved;
    };
};

// No generation published for one scope, as after disposal.
class WithoutGeneration : public BrowseProviderTestAccess::Published {
public:
    explicit WithoutGeneration(BrowseProvider& p) : Published(p, nullptr) {}
};

}  // namespace VeskWrapper
