// The host calls made under concurencyLock, and the private path copies handed to host calls.
#include "binding/SerialisedAccess.h"

#include <cstring>

#include "binding/ProviderImpl.h"

namespace VeskWrapper::binding {

// Every way of not reaching the host, a null `generation` included, leaves `status` at its
// starting 19; only the lambda replaces it. That is why the answer of `Serialised` can be dropped
// here.
DTL_RETVAL dtlConcurrentGetChildren(Generation* generation, const char* path, std::uint32_t browse,
                                    std::uint32_t timeout, std::uint32_t* count, _NodeInfo** node) {
    DTL_RETVAL status = DTL_E_NOT_INITIALIZED;
    if (generation != nullptr) {
        generation->Serialised([&](const EntryPoints& dtl) {
            status = dtl.dtlGetChildren(path, browse, timeout, count, node);
        });
    }
    return status;
}

// Same scheme as the children call. The returned status is that of `dtlSendMessage` itself;
// `completion` and `param` go to the host unchanged.
DTL_RETVAL dtlConcurrentSendMessage(Generation* generation, dtsa_type* dtsa, std::int32_t service,
                                    const std::uint8_t* ioi, const std::uint8_t* data,
                                    std::uint32_t dataLength, std::uint8_t* reply,
                                    std::uint32_t* replyLength, std::uint8_t* extStatus,
                                    std::uint32_t* extStatusLength, std::uint32_t timeout,
                                    DTL_CIP_COMPLETION completion, std::uint32_t param) {
    DTL_RETVAL status = DTL_E_NOT_INITIALIZED;
    if (generation != nullptr) {
        generation->Serialised([&](const EntryPoints& dtl) {
            status = dtl.dtlSendMessage(dtsa, service, ioi, data, dataLength, reply, replyLength,
                                        extStatus, extStatusLength, timeout, completion, param);
        });
    }
    return status;
}

// The shared pointer from `Current()` lives until the full expression ends, so the generation
// outlasts the call even if another is published meanwhile. Without `binding::` the name would
// find this member instead of the free function.
DTL_RETVAL ProviderImpl::dtlConcurrentGetChildren(const char* path, std::uint32_t browse,
                                                  std::uint32_t timeout, std::uint32_t* count,
                                                  _NodeInfo** node) {
    return binding::dtlConcurrentGetChildren(Current().get(), path, browse, timeout, count, node);
}

DTL_RETVAL ProviderImpl::dtlConcurrentSendMessage(
    dtsa_type* dtsa, std::int32_t service, const std::uint8_t* ioi, const std::uint8_t* data,
    std::uint32_t dataLength, std::uint8_t* reply, std::uint32_t* replyLength,
    std::uint8_t* extStatus, std::uint32_t* extStatusLength, std::uint32_t timeout,
    DTL_CIP_COMPLETION completion, std::uint32_t param) {
    return binding::dtlConcurrentSendMessage(Current().get(), dtsa, service, ioi, data, dataLength,
                                             reply, replyLength, extStatus, extStatusLength,
                                             timeout, completion, param);
}

// Not initialised (no generation, or one without a library): absent, `error` not written. A
// generation shut down by a reset or disposal meanwhile: 19.
dtsa_type* ProviderImpl::dtlConcurrentCreateDtsaFromPath(const char* path, std::uint32_t* error,
                                                         std::uint32_t flags) {
    // Held for the whole call. The library can still be shut down between this test and the lock,
    // hence the second test through `Serialised`.
    const auto generation = Initialized();
    if (generation == nullptr) {
        return nullptr;
    }
    dtsa_type* dtsa = nullptr;
    // False means the lambda did not run, so the host wrote no error word and 19 is stored for it.
    if (!generation->Serialised([&](const EntryPoints& dtl) {
            dtsa = dtl.dtlCreateDtsaFromPath(path, error, flags);
        })) {
        *error = DTL_E_NOT_INITIALIZED;
    }
    return dtsa;
}

// The result is never null: a null or empty `str` gives one byte, the terminator. "abc" gives n =
// 3 and four bytes.
std::unique_ptr<char[]> ProviderImpl::GetStringCopy(const char* str) {
    // Longer texts are cut here, which keeps n + 1 within 0x7FFFFFFF.
    constexpr std::size_t kMostBytes = 0x7FFFFFFE;
    const std::size_t n = str == nullptr ? 0 : strnlen(str, kMostBytes);
    // The bytes start uninitialised, so the copy and the terminator together must cover all n + 1.
    auto copy = std::make_unique_for_overwrite<char[]>(n + 1);
    // `memcpy` must not be given a null source, even for zero bytes.
    if (n > 0) {
        std::memcpy(copy.get(), str, n);
    }
    copy[n] = '\0';
    return copy;
}

}  // namespace VeskWrapper::binding
