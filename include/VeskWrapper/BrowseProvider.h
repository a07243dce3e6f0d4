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

/// The single entry to the host communication library: it lists the drivers, browses the
/// network tree, turns browse paths into CIP path text, composes relative CIP paths, and reads
/// devices' identity and topology with CIP explicit messages.
///
/// A browse path (the "Ostrel" path of ConvertOstrelPathToCIPPath()) names a node of the host
/// library's browse tree: `WORKSTATION!DRIVER`, then `\ADDRESS` for a device and
/// `\PORT\ADDRESS` for each hop beyond it, e.g. `VM!SIM-1\10.10.0.5\Backplane\3`. Device
/// calls also take CIP path text (`SIM-1! 18 9 ...`), as ConvertOstrelPathToCIPPath() writes
/// it. Workstation and driver names match whatever their case.
///
/// Result codes: 0 success; NoCompletionResult (18) and the other codes of ResultCodes.h are
/// the library's own; every other code is the host library's status as it came (19 not
/// initialised, 24 a scan still running, 33 and up its own, 0x400 | g a CIP general status g
/// that the device answered). Time-outs are milliseconds.
///
/// Threads: every public operation may be called from any number of threads at once, also
/// while another thread resets or disposes the provider; the library serialises its calls into
/// the host library where it must. Requests wait with a bound: at most 2000 waits of 20 ms
/// for a reply, each ending as soon as the reply is there. Nothing here throws, except a
/// failure while the single provider is constructed. When the host library answers 19 (not
/// initialised), the next operation unloads and loads it again (a reset), which cancels the
/// requests then in flight (ResetCount() tells).
class BrowseProvider {
public:
    /// The single provider of the process, created (and the host library loaded and
    /// initialised) on first use; safe to call from any thread, and cheap after the first
    /// call. When the host library did not load or start, the provider exists all the same,
    /// uninitialised: every operation answers as not initialised, and LastLoadFailure() says
    /// why.
    static BrowseProvider& Instance();

    /// Shuts the host library down (Dispose(false)).
    virtual ~BrowseProvider();
    BrowseProvider(const BrowseProvider&) = delete;
    BrowseProvider& operator=(const BrowseProvider&) = delete;

    /// Shuts the host library down: requests in flight are cancelled and the library is
    /// unloaded. The provider stays, uninitialised: operations after it answer as not
    /// initialised (empty lists, result 19 where there is a result).
    void Dispose();

    /// The host library's drivers, in its order. Empty when the provider is not initialised
    /// or the host library could not list them (no result code tells which).
    std::vector<DriverInfo> GetDriverList();

    /// Asks the host library to explore the browse path `path` (a scan of what is below it,
    /// waited for at most 5000 ms) and answers the number of nodes it found below it. 0 on
    /// every failure (not initialised, an unknown path, a time-out): 0 cannot tell a failure
    /// from a path with nothing below it.
    std::uint32_t ExploreNode(const OptionalText& path);
    /// The children of the browse path `path` (the empty or absent path: the root, which
    /// lists the workstation), each with its CIPPath filled in.
    ///
    /// `timeout` is in milliseconds: not 0, the host library scans now and answers within
    /// that time; 0, it answers from what it knows. When it answers 24 (a scan still running),
    /// the call asks again up to five times, 1000 ms each and 100 ms apart, resetting the host
    /// library from the fourth try on; 19 (not initialised) makes the next operation reset it.
    /// `result` is 0 on success, else the last status (19, 24, 34 unknown path, ...), with an
    /// empty list. When the provider is not initialised, the list is empty and `result` is
    /// left as it was: set it (to 19, say) before the call.
    std::vector<SNodeInfo> GetChildren(const OptionalText& path, std::uint32_t timeout,
                                       std::uint32_t& result);

    /// The CIP path text of the browse path `ostrelPath` ("Ostrel path" is this interface's
    /// name for a browse path): the driver's name, "!", then each byte of the route in
    /// decimal, e.g. `SIM-1! 18 9 49 48 46 49 48 46 48 46 53 0` for `VM!SIM-1\10.10.0.5`.
    /// The empty text when there is none: not initialised, a path without a device (no
    /// backslash: the workstation, a driver), a path the host library does not know, or a
    /// route it cannot give.
    std::u16string ConvertOstrelPathToCIPPath(const OptionalText& ostrelPath);
    /// Sets the CIPPath of each record from its Path (ConvertOstrelPathToCIPPath()); a record
    /// without one keeps its CIPPath as it was.
    void FillSNodeInfosWithCipPath(std::vector<SNodeInfo>& SNodeInfos);
    /// A map that the application may keep CIP paths in, by browse path. The provider never
    /// reads or writes it; threads that share it synchronise it themselves.
    std::map<std::u16string, std::u16string>& DevicesCipPathCache();

    /// The candidate CIP paths of a primary CIP path (CIP path text, as
    /// ConvertOstrelPathToCIPPath() writes it) and a relative path: ports and link addresses
    /// (`1,4`: port 1, slot 4; `2,192.168.1.20`), or an offset added to the last link address
    /// (`+1`, `-4`, `-,5`). Every reading found is a candidate, in order: the relative path
    /// appended first, then readings that go back from the primary path's end towards the
    /// driver. Candidates are not checked (a byte may be above 255). Empty when the relative
    /// path is malformed or does not fit. Needs no host library; any thread.
    static std::vector<std::u16string> ConcatenateRelativeCIPPath(
        const OptionalText& primaryCIPPath, const OptionalText& relativeCIPPath);

    /// The identity of component `componentIndex` (an Identity instance, 1 to 255; 0 means
    /// 1) of the device at `path` (a browse path or CIP path text): DeviceProperties lists the
    /// keys and their types. One Get_Attributes_All, then a request for each of the maker's
    /// attributes. On failure an empty bag, and `result` says why: the address's creation
    /// error (34 unknown path, ...), the identity request's error (NoCompletionResult, a CIP
    /// status, ShortReplyResult). `result` is 0 with an empty bag when the provider is not
    /// initialised.
    PropertyBag GetAllProperties(const OptionalText& path, std::int32_t componentIndex,
                                 std::uint32_t& result);
    /// The number of components (Identity instances: the class's Max Instance) of the device
    /// at `path`. 0 on every failure; the form with `result` says why.
    std::int32_t NumberOfSubComponents(const OptionalText& path);
    /// Whether at least two of the device's Ethernet links are active (the Ethernet Link
    /// object's interface flags; a link that cannot be read counts as active). `result` is
    /// written only when the device's address cannot be created: the creation's error, and the
    /// answer true. True also when the provider is not initialised, and when the device
    /// refuses its number of links with 0x40F or 0x41F; false when that request fails
    /// otherwise (the form with `linkCountResult` says why).
    bool HasAtLeastTwoActiveEthernetPorts(const OptionalText& path, std::uint32_t& result);

    /// The device queries again, each with what the form above cannot tell; they send the same
    /// requests and answer the same values. In both forms a reply shorter than the fields read
    /// from it counts as a failed request; a result that says why names it ShortReplyResult
    /// (GetAllProperties: also in the form above, for the identity reply).
    ///
    /// GetAllProperties, and the product name's bytes and whether they converted (empty bytes
    /// when the bag is empty).
    PropertyBag GetAllProperties(const OptionalText& path, std::int32_t componentIndex,
                                 std::uint32_t& result, ProductNameBytes& productName);
    /// NumberOfSubComponents, and why it answered 0 when the device did not tell: 19 when the
    /// provider is not initialised, the handle creation's error word, or the request's error.
    /// 0 when the count is the device's.
    std::int32_t NumberOfSubComponents(const OptionalText& path, std::uint32_t& result);
    /// HasAtLeastTwoActiveEthernetPorts with the same answer and the same `result`, and why
    /// the device's number of links is not known: 19 when the provider is not initialised,
    /// the handle creation's error word, or the error of the request for it (0x40F and 0x41F
    /// among them, which answer true). 0 when the device told it.
    bool HasAtLeastTwoActiveEthernetPorts(const OptionalText& path, std::uint32_t& result,
                                          std::uint32_t& linkCountResult);

    /// Releases the registry of abandoned requests (not the records in it): Dispose() does it;
    /// an application has no need to.
    void Removeabandoned();

    /// Why the last attempt to load the host library failed: "the host library did not load: "
    /// and the loader's message, or the entry point that was missing; or, from a host library
    /// that tells it, why it did not start: "the host library did not start: DTL_INIT_QMX_EX
    /// answered 42: " and its reason (a configuration file it could not use). Empty when it
    /// loaded and started. Safe from any thread.
    std::string LastLoadFailure() const;

    /// How many resets (unloading and loading the host library again) have begun so far. An
    /// operation during which it changed may have had requests cancelled or refused by the
    /// reset, which says nothing about the device. Safe from any thread.
    std::uint64_t ResetCount() const;

    /// Recovery from resets, for the application that wants it. A reset (which the operation
    /// after one that met 19 makes, for every thread) cancels the requests in flight on all
    /// threads (38) and ends the waits inside the host library (19), and some answers (a count
    /// of components, a link answer) hide such a failure. RunRecovered makes `attempt` (one
    /// operation, returning its result code, 0 where it has none) and makes it again while a
    /// reset began during it or its result is 19 or 38, at most RecoveryAttempts times in all; a
    /// reset that the attempt asked for is made before the next one. Repeated attempts run
    /// alone: they wait for the attempts running on other threads, and first attempts wait for
    /// them, so that no other operation's reset can spoil them. It stops after the first
    /// attempt when the host library did not load. Within an attempt it makes its own attempt
    /// once. Returns the number of attempts made. What each operation returns is unchanged.
    static constexpr int RecoveryAttempts = 4;
    /// Makes `attempt` as RecoveryAttempts tells: again while a reset spoiled it, at most
    /// RecoveryAttempts times in all. Returns the number of attempts made.
    int RunRecovered(const std::function<std::uint32_t()>& attempt);
    /// The results that a reset gives, which RunRecovered repeats: 19 and 38.
    static bool IsResetResult(std::uint32_t result);

    /// RunRecovered for an operation that returns its outcome: `resultOf(outcome)` is its
    /// result code. Returns the last attempt's outcome.
    template <typename Operation, typename ResultOf>
    auto Recovered(Operation&& operation, ResultOf&& resultOf) {
        std::optional<std::invoke_result_t<Operation&>> outcome;
        RunRecovered([&]() -> std::uint32_t {
            outcome.emplace(operation());
            return resultOf(*outcome);
        });
        return std::move(*outcome);
    }

    /// @cond internal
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
    /// @endcond
};

}  // namespace VeskWrapper
