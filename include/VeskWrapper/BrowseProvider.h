// The facade through which an application uses the host communication library.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "VeskWrapper/DeviceProperties.h"
#include "VeskWrapper/DriverInfo.h"
#include "VeskWrapper/PropertyBag.h"
#include "VeskWrapper/ResultCodes.h"
#include "VeskWrapper/SNodeInfo.h"
#include "VeskWrapper/Text.h"
#include "dtl/dtl.h"

namespace VeskWrapper {

namespace binding {
class ProviderImpl;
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
    std::map<std::u16string, std::u16string>& DevicesCipPathCache();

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
    std::uint64_t ResetCount() const;

    // Recovery from resets, for the application that wants it. A reset (which the operation
    // after one that met 19 makes, for every thread) cancels the requests in flight on all
    // threads (38) and ends the waits inside the host library (19), and some answers (a count
    // of components, a link answer) hide such a failure. RunRecovered makes `attempt` (one
    // operation, returning its result code, 0 where it has none) and makes it again while a
    // reset began during it or its result is 19 or 38, at most RecoveryAttempts times in all; a
    // reset that the attempt asked for is made before the next one. Repeated attempts run
    // alone: they wait for the attempts running on other threads, and first attempts wait for
    // them, so that no other operation's reset can spoil them. It stops after the first
    // attempt when the host library did not load. Within an attempt it makes its own attempt
    // once. Returns the number of attempts made. What each operation returns is unchanged.
    static constexpr int RecoveryAttempts = 4;
    int RunRecovered(const std::function<std::uint32_t()>& attempt);
    // The results that a reset gives, which RunRecovered repeats: 19 and 38.
    static bool IsResetResult(std::uint32_t result);

    // RunRecovered for an operation that returns its outcome: `resultOf(outcome)` is its result
    // code. Returns the last attempt's outcome.
    template <typename Operation, typename ResultOf>
    auto Recovered(Operation&& operation, ResultOf&& resultOf) {
        std::optional<std::invoke_result_t<Operation&>> outcome;
        RunRecovered([&]() -> std::uint32_t {
            outcome.emplace(operation());
            return resultOf(*outcome);
        });
        return std::move(*outcome);
    }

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
    friend class binding::ProviderImpl;
    std::unique_ptr<binding::ProviderImpl> impl;
};

}  // namespace VeskWrapper
