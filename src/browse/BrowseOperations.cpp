// Exploring a browse path and listing its children, with the recovery of statuses 19 and 24.
#include "binding/ProviderImpl.h"
#include "binding/SerialisedAccess.h"
#include "platform/Clock.h"
#include "text/HostText.h"

namespace VeskWrapper {
namespace {

constexpr std::uint32_t kExploreTimeout = 5000;
constexpr std::uint32_t kRetryAttempts = 5;
constexpr std::uint32_t kRetryTimeout = 1000;
constexpr std::uint32_t kRetrySleepMs = 100;
// From this attempt index on, every failed attempt resets the host library.
constexpr std::uint32_t kResetFromAttempt = 3;

}  // namespace

std::uint32_t BrowseProvider::ExploreNode(const OptionalText& path) {
    std::uint32_t found = 0;
    const auto generation = impl->Initialized();
    if (generation == nullptr) {
        return found;
    }
    const std::string ansiPath = text::SystemAnsiPath(path);
    const auto copy = binding::ProviderImpl::GetStringCopy(ansiPath.c_str());
    generation->Unlocked(DTL_RETVAL{DTL_E_NOT_INITIALIZED}, [&](const binding::EntryPoints& dtl) {
        return dtl.dtlExplorePath(TORVAN_PATH_TYPE_BROWSE, copy.get(), kExploreTimeout, &found);
    });  // the explore status is not looked at
    return found;
}

std::vector<SNodeInfo> BrowseProvider::GetChildren(const OptionalText& path, std::uint32_t timeout,
                                                   std::uint32_t& result) {
    if (impl->Initialized() == nullptr) {
        return {};
    }
    impl->AfterAskedReset();
    const std::string ansiPath = text::SystemAnsiPath(path);

    // One attempt with a fresh private copy of the path, on the generation published then;
    // the records on success. A 19 asks that generation for a reset.
    std::shared_ptr<binding::Generation> generation;
    auto askReset = [&] {
        if (generation != nullptr) {
            generation->resetNeeded.store(true);
        }
    };
    auto attempt = [&](std::uint32_t browse, std::uint32_t attemptTimeout) {
        std::uint32_t count = 0;
        _NodeInfo* nodes = nullptr;
        const auto copy = binding::ProviderImpl::GetStringCopy(ansiPath.c_str());
        generation = impl->Current();
        result = static_cast<std::uint32_t>(binding::dtlConcurrentGetChildren(
            generation.get(), copy.get(), browse, attemptTimeout, &count, &nodes));
        std::vector<SNodeInfo> records;
        if (result == DTL_SUCCESS) {
            records = SNodeInfo::FetchNodeResults(nodes, count);
            FillSNodeInfosWithCipPath(records);
        }
        return records;
    };

    auto records = attempt(timeout != 0 ? 1 : 0, timeout);
    if (result == DTL_SUCCESS) {
        return records;
    }
    if (result == DTL_E_NOT_INITIALIZED) {
        askReset();  // the next operation resets
        return {};
    }
    if (result != DTL_E_RETRY) {
        return {};
    }
    for (std::uint32_t index = 0; index < kRetryAttempts; ++index) {
        records = attempt(0, kRetryTimeout);
        if (result == DTL_SUCCESS) {
            return records;
        }
        if (result == DTL_E_NOT_INITIALIZED || index >= kResetFromAttempt) {
            askReset();
            impl->ResetDtl();
        }
        platform::CurrentClock().Sleep(kRetrySleepMs);
    }
    return {};
}

}  // namespace VeskWrapper
