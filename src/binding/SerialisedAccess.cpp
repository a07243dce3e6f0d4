// The host calls made under concurencyLock, and the private path copies handed to host calls.
#include <cstring>

#include "VeskWrapper/BrowseProvider.h"
#include "binding/ConcurrencyLock.h"

namespace VeskWrapper {

// Makes the call holding the lock, if the library is still initialised once the lock is held
// (a reset on another thread may have failed to reload it in the meantime).
template <typename Call>
bool BrowseProvider::underConcurrencyLock(Call&& call) {
    platform::CriticalSection* lock = concurencyLock.load(std::memory_order_acquire);
    if (lock == nullptr) {
        return false;
    }
    platform::CriticalSectionHold hold(*lock);
    if (!initialized.load(std::memory_order_acquire)) {
        return false;
    }
    call();
    return true;
}

DTL_RETVAL BrowseProvider::dtlConcurrentGetChildren(const char* path, std::uint32_t browse,
                                                    std::uint32_t timeout, std::uint32_t* count,
                                                    _NodeInfo** node) {
    DTL_RETVAL status = DTL_E_NOT_INITIALIZED;
    if (initialized.load(std::memory_order_acquire)) {
        underConcurrencyLock([&] { status = dtlGetChildren(path, browse, timeout, count, node); });
    }
    return status;
}

DTL_RETVAL BrowseProvider::dtlConcurrentSendMessage(dtsa_type* a, std::int32_t b,
                                                    const std::uint8_t* c, const std::uint8_t* d,
                                                    std::uint32_t e, std::uint8_t* f,
                                                    std::uint32_t* g, std::uint8_t* h,
                                                    std::uint32_t* i, std::uint32_t j,
                                                    DTL_CIP_COMPLETION k, std::uint32_t l) {
    DTL_RETVAL status = DTL_E_NOT_INITIALIZED;
    if (initialized.load(std::memory_order_acquire)) {
        underConcurrencyLock([&] { status = dtlSendMessage(a, b, c, d, e, f, g, h, i, j, k, l); });
    }
    return status;
}

dtsa_type* BrowseProvider::dtlConcurrentCreateDtsaFromPath(const char* path, std::uint32_t* error,
                                                           std::uint32_t flags) {
    if (!initialized.load(std::memory_order_acquire)) {
        return nullptr;
    }
    if (concurencyLock.load(std::memory_order_acquire) == nullptr) {
        if (isTest) {
            return dtlCreateDtsaFromPath(path, error, flags);
        }
        *error = DTL_E_NOT_INITIALIZED;
        return nullptr;
    }
    dtsa_type* dtsa = nullptr;
    if (!underConcurrencyLock([&] { dtsa = dtlCreateDtsaFromPath(path, error, flags); })) {
        *error = DTL_E_NOT_INITIALIZED;
    }
    return dtsa;
}

std::unique_ptr<char[]> BrowseProvider::GetStringCopy(const char* str) {
    constexpr std::size_t kMostBytes = 0x7FFFFFFE;
    const std::size_t n = str == nullptr ? 0 : strnlen(str, kMostBytes);
    auto copy = std::make_unique_for_overwrite<char[]>(n + 1);
    if (n > 0) {
        std::memcpy(copy.get(), str, n);
    }
    copy[n] = '\0';
    return copy;
}

}  // namespace VeskWrapper
