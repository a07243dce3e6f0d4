// The veskwrapper._veskwrapper extension: the library's public operations in Python's terms.
// Every call that may wait (for the host library or a device) runs with the interpreter's lock
// released; a failed call raises veskwrapper.VeskError, unless its answer is a value.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "Arguments.h"
#include "Errors.h"
#include "VeskWrapper/BrowseProvider.h"
#include "WithoutGil.h"
#include "dtl/dtl.h"

namespace py = pybind11;
using VeskWrapper::BrowseProvider;
using VeskWrapper::DriverInfo;
using VeskWrapper::OptionalText;
using VeskWrapper::PropertyBag;
using VeskWrapper::SNodeInfo;

namespace veskpy {
// Marks that the provider exists. Until this has been called, settleAtExit returns without
// shutting anything down.
void providerCreated();
// Must be called with the interpreter's lock held, because it gives the lock up itself, and on the
// thread that ends the interpreter, because it records that thread's id. Any other thread that
// reaches parkAfterExit from then on sleeps for good.
void settleAtExit();
}  // namespace veskpy

namespace {

using namespace veskpy;

// This default becomes a Python int and passes through timeoutArgument just like a value given by
// the caller.
constexpr std::uint32_t kDefaultChildrenTimeoutMs = 3000;

// Hands out the single provider, which the first call constructs; that is why even this step runs
// without the interpreter's lock. The lambda returns a pointer because its deduced return type
// would drop the reference and ask for a copy of the provider.
BrowseProvider& provider() {
    return *withoutGil([] {
        BrowseProvider* created = &BrowseProvider::Instance();
        // Comes after Instance(), so if the construction throws, the mark stays unset and the exit
        // handler has nothing to dispose of.
        providerCreated();
        return created;
    });
}

// Keeps absent and empty text apart: std::nullopt becomes None, while an empty text becomes "".
py::object optionalText(const OptionalText& text) {
    return text ? py::object(toPython(*text)) : py::none();
}

// Builds the dict in the bag's iteration order, which a Python dict keeps. It creates Python
// objects, so the interpreter's lock must be held.
py::dict toDict(const PropertyBag& bag) {
    py::dict out;
    for (const auto& [key, value] : bag) {
        out[toPython(key)] = std::visit(
            [](const auto& v) -> py::object {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, std::monostate>) {
                    return py::none();
                } else if constexpr (std::is_same_v<T, bool>) {
                    // Needs its own branch before the integer one: py::int_ would turn true into
                    // 1, and the caller could no longer tell a flag from a number.
                    return py::bool_(v);
                } else if constexpr (std::is_same_v<T, std::u16string>) {
                    return toPython(v);
                } else {
                    // Every integer width ends here as a plain Python int. What is lost, for
                    // example uint8 against int32, is what toTypeDict reports.
                    return py::int_(v);
                }
            },
            value);
    }
    return out;
}

// Names of the bag's value types, as vesk's JSON writes them.
py::dict toTypeDict(const PropertyBag& bag) {
    // The entries are looked up by the variant's index, so they must stand in the order of its
    // alternatives: index 0 gives "absent", index 5 "bool", index 6 "string". An alternative added
    // or moved in PropertyBag needs the same change here, or types are misnamed or the lookup runs
    // past the array.
    static constexpr const char* kTypeNames[] = {"absent", "uint8", "int16", "int32",
                                                 "uint32", "bool",  "string"};
    py::dict out;
    for (const auto& [key, value] : bag) {
        out[toPython(key)] = kTypeNames[value.index()];
    }
    return out;
}

// The range check makes the cast lossless: -1 raises a ValueError instead of wrapping round to
// 4294967295 ms, a wait of about 49 days.
std::uint32_t timeoutArgument(py::handle value) {
    return static_cast<std::uint32_t>(
        integerArgument(value, "timeout", 0, std::numeric_limits<std::uint32_t>::max()));
}

// Only the width is checked here, so 0 and negative numbers pass on to the library, whose result
// code then tells whether the component could be read.
std::int32_t componentArgument(py::handle value) {
    return static_cast<std::int32_t>(integerArgument(value, "component",
                                                     std::numeric_limits<std::int32_t>::min(),
                                                     std::numeric_limits<std::int32_t>::max()));
}

void bindRecords(py::module_& m) {
    // No constructor is bound for either record type, so Python code gets records only from the
    // functions that return them, and the properties have no setters.
    py::class_<DriverInfo>(m, "DriverInfo",
                           "One communication driver of the host library (C++ DriverInfo). "
                           "Read-only.")
        .def_property_readonly(
            "type", [](const DriverInfo& d) { return d.Type; }, "DriverInfo::Type.")
        .def_property_readonly(
            "mfg_mask", [](const DriverInfo& d) { return d.MfgMask; }, "DriverInfo::MfgMask.")
        .def_property_readonly(
            "network_type", [](const DriverInfo& d) { return d.NetworkType; },
            "DriverInfo::NetworkType.")
        .def_property_readonly(
            "driver_id", [](const DriverInfo& d) { return d.DriverID; }, "DriverInfo::DriverID.")
        .def_property_readonly(
            "server_name", [](const DriverInfo& d) { return optionalText(d.ServerName); },
            "DriverInfo::ServerName: the workstation's name, or None.")
        .def_property_readonly(
            "driver_name", [](const DriverInfo& d) { return optionalText(d.DriverName); },
            "DriverInfo::DriverName, or None.")
        .def_property_readonly(
            "driver_alias", [](const DriverInfo& d) { return optionalText(d.DriverAlias); },
            "DriverInfo::DriverAlias, or None.")
        .def("__repr__", [](const DriverInfo& d) {
            // With !r a text is shown quoted and an absent one as a bare None, so
            // DriverInfo(driver_name='', ...) and DriverInfo(driver_name=None, ...) stay distinct.
            return py::str("DriverInfo(driver_name={!r}, driver_alias={!r}, driver_id={})")
                .format(optionalText(d.DriverName), optionalText(d.DriverAlias), d.DriverID);
        });

    // The getters convert on each access and return new Python objects, so nothing a caller does
    // with a value changes the record.
    py::class_<SNodeInfo>(m, "Node", "One node of the browse tree (C++ SNodeInfo). Read-only.")
        .def_property_readonly(
            "type", [](const SNodeInfo& n) { return n.Type; },
            "SNodeInfo::Type: 1 workstation, 2 driver, 3 device, 4 port, 5 unanswered host.")
        .def_property_readonly(
            "oid", [](const SNodeInfo& n) { return n.OID; }, "SNodeInfo::OID.")
        .def_property_readonly(
            "serial_number", [](const SNodeInfo& n) { return n.SerialNumber; },
            "SNodeInfo::SerialNumber.")
        .def_property_readonly(
            "downstream_port", [](const SNodeInfo& n) { return n.DownstreamPort; },
            "SNodeInfo::DownstreamPort.")
        .def_property_readonly(
            "name", [](const SNodeInfo& n) { return optionalText(n.Name); },
            "SNodeInfo::Name: the node's short name, or None.")
        .def_property_readonly(
            "address", [](const SNodeInfo& n) { return optionalText(n.Address); },
            "SNodeInfo::Address: the address on the link the node sits on, or None.")
        .def_property_readonly(
            "private_address", [](const SNodeInfo& n) { return optionalText(n.PrivateAddress); },
            "SNodeInfo::PrivateAddress, or None.")
        .def_property_readonly(
            "hardware_id", [](const SNodeInfo& n) { return optionalText(n.HardwareId); },
            "SNodeInfo::HardwareId, or None.")
        .def_property_readonly(
            "display_name", [](const SNodeInfo& n) { return optionalText(n.DisplayName); },
            "SNodeInfo::DisplayName, or None.")
        .def_property_readonly(
            "catalog", [](const SNodeInfo& n) { return optionalText(n.Catalog); },
            "SNodeInfo::Catalog, or None.")
        .def_property_readonly(
            "port_label", [](const SNodeInfo& n) { return optionalText(n.PortLabel); },
            "SNodeInfo::PortLabel, or None.")
        .def_property_readonly(
            "path", [](const SNodeInfo& n) { return optionalText(n.Path); },
            "SNodeInfo::Path: the node's browse path, or None.")
        .def_property_readonly(
            "cip_path", [](const SNodeInfo& n) { return optionalText(n.CIPPath); },
            "SNodeInfo::CIPPath: the CIP path text, once filled in "
            "(fill_node_infos_with_cip_path), or None.")
        .def_property_readonly(
            "icon", [](const SNodeInfo& n) { return optionalText(n.Icon); },
            "SNodeInfo::Icon, or None.")
        .def_property_readonly(
            "has_children", [](const SNodeInfo& n) { return n.HasChildren; },
            "SNodeInfo::HasChildren.")
        .def_property_readonly(
            "is_user_created", [](const SNodeInfo& n) { return n.IsUserCreated; },
            "SNodeInfo::IsUserCreated.")
        .def_property_readonly(
            "is_incoming_port", [](const SNodeInfo& n) { return n.IsIncomingPort; },
            "SNodeInfo::IsIncomingPort.")
        .def(
            "properties", [](const SNodeInfo& n) { return toDict(n.PropertiesBag()); },
            "The node's fields as a dict keyed by the C++ property names "
            "(SNodeInfo::PropertiesBag).")
        .def("__repr__", [](const SNodeInfo& n) {
            return py::str("Node(path={!r}, type={}, display_name={!r})")
                .format(optionalText(n.Path), n.Type, optionalText(n.DisplayName));
        });
}

// The functions here follow one pattern: check and copy the arguments while the interpreter's lock
// is held, call the library without it, then build the Python result or raise with the lock held
// again. A lambda given to withoutGil must therefore touch no Python object, which is why paths
// are copied into a std::u16string first.
void bindBrowsing(py::module_& m) {
    m.def(
        "get_driver_list",
        [] {
            BrowseProvider& p = provider();
            // This call delivers no result code, so there is nothing to raise from; the caller
            // sees just the list. The conversion to Python records happens after the lambda has
            // returned.
            return withoutGil([&] { return p.GetDriverList(); });
        },
        "The host library's drivers as DriverInfo records (BrowseProvider::GetDriverList).");

    m.def(
        "get_children",
        [](py::handle path, py::handle timeout) {
            const std::u16string text = textArgument(path, "path");
            const std::uint32_t ms = timeoutArgument(timeout);
            BrowseProvider& p = provider();
            // Starts as a failure, so that a call that left it unset would raise instead of
            // passing for a success.
            std::uint32_t result = DTL_E_NOT_INITIALIZED;
            std::vector<SNodeInfo> nodes =
                withoutGil([&] { return p.GetChildren(text, ms, result); });
            // The result decides, not the list: with a non-zero code any nodes that were delivered
            // are dropped, while an empty list with code 0 is a valid answer for a node without
            // children.
            if (result != DTL_SUCCESS) {
                raiseResult(result);
            }
            return nodes;
        },
        py::arg("path"), py::arg("timeout") = kDefaultChildrenTimeoutMs,
        "The children of the node at a browse path (\"\" for the top), waiting at most timeout "
        "milliseconds for a scan (BrowseProvider::GetChildren). Raises VeskError on a non-zero "
        "result; 24 (RetryError) means the scan is still running.");

    m.def(
        "explore_node",
        [](py::handle path) {
            const std::u16string text = textArgument(path, "path");
            BrowseProvider& p = provider();
            return withoutGil([&] { return p.ExploreNode(text); });
        },
        py::arg("path"),
        "Has the host library explore the node at a browse path and answers the count it "
        "reports (BrowseProvider::ExploreNode); 0 when not initialised. Its answer is a value: "
        "a path that names no node is not told apart.");

    m.def(
        "convert_ostrel_path_to_cip_path",
        [](py::handle path) {
            const std::u16string text = textArgument(path, "path");
            BrowseProvider& p = provider();
            // The order of nesting matters: withoutGil has to finish and give the lock back before
            // toPython creates the str.
            return toPython(withoutGil([&] { return p.ConvertOstrelPathToCIPPath(text); }));
        },
        py::arg("path"),
        "The CIP path text of a browse path (BrowseProvider::ConvertOstrelPathToCIPPath); the "
        "empty text when the path cannot be converted, as the library answers.");

    m.def(
        "fill_node_infos_with_cip_path",
        [](std::vector<SNodeInfo> nodes) {
            BrowseProvider& p = provider();
            // Works on the vector that pybind11 built from the caller's list, so the caller's own
            // Node objects stay as they were. The filled copies reach Python only through the
            // return value.
            withoutGil([&] { p.FillSNodeInfosWithCipPath(nodes); });
            return nodes;
        },
        py::arg("nodes"),
        "Copies of the nodes with their cip_path filled in "
        "(BrowseProvider::FillSNodeInfosWithCipPath).");

    m.def(
        "concatenate_relative_cip_path",
        [](py::handle primary, py::handle relative) {
            const std::u16string first = textArgument(primary, "primary_cip_path");
            const std::u16string second = textArgument(relative, "relative_cip_path");
            py::list out;
            // A static function that works on the two texts alone, so no provider is created and
            // the interpreter's lock is kept. When there are no candidates the caller gets an
            // empty list, not an exception.
            for (const std::u16string& candidate :
                 BrowseProvider::ConcatenateRelativeCIPPath(first, second)) {
                out.append(toPython(candidate));
            }
            return out;
        },
        py::arg("primary_cip_path"), py::arg("relative_cip_path"),
        "The candidate combined CIP paths of a primary CIP path and a relative one "
        "(BrowseProvider::ConcatenateRelativeCIPPath); uses no host library.");
}

// One reading of a device as vesk's inventory makes it: identity, components, links.
py::tuple readDevice(py::handle path) {
    const std::u16string text = textArgument(path, "path");
    BrowseProvider& p = provider();
    // Collects the C++ results of all three calls, so that they run in one stretch without the
    // interpreter's lock and the Python objects are built afterwards.
    struct Reading {
        PropertyBag identity;
        std::uint32_t identityResult = DTL_E_NOT_INITIALIZED;
        VeskWrapper::ProductNameBytes productName;
        std::int32_t components = 0;
        std::uint32_t componentsResult = 0;
        bool twoLinks = false;
        std::uint32_t linksResult = 0;
    };
    const Reading r = withoutGil([&] {
        Reading reading;
        // Reads component 1, the default of get_all_properties too. A failure here does not stop
        // the two calls that follow: each keeps its own result code, and the caller judges them
        // one by one.
        reading.identity = p.GetAllProperties(text, 1, reading.identityResult, reading.productName);
        // An empty bag with result 0 comes only from a provider that is not initialised.
        if (reading.identity.empty() && reading.identityResult == DTL_SUCCESS) {
            reading.identityResult = DTL_E_NOT_INITIALIZED;
        }
        reading.components = p.NumberOfSubComponents(text, reading.componentsResult);
        // Receives the first of the call's two result codes, which is not handed on. The one that
        // tells whether the number of links is known goes into linksResult.
        std::uint32_t addressed = 0;
        reading.twoLinks = p.HasAtLeastTwoActiveEthernetPorts(text, addressed, reading.linksResult);
        return reading;
    });
    // The caller unpacks these nine values by position, so their order and number are a contract
    // with the Python side. The product name goes out as bytes because a std::string would be
    // decoded as UTF-8, which fails on names in another encoding.
    return py::make_tuple(toDict(r.identity), toTypeDict(r.identity), r.identityResult,
                          py::bytes(r.productName.bytes), r.productName.converted, r.components,
                          r.componentsResult, r.twoLinks, r.linksResult);
}

void bindDevices(py::module_& m) {
    m.def(
        "get_all_properties",
        [](py::handle path, py::handle component) {
            const std::u16string text = textArgument(path, "path");
            const std::int32_t index = componentArgument(component);
            BrowseProvider& p = provider();
            std::uint32_t result = DTL_E_NOT_INITIALIZED;
            const PropertyBag bag =
                withoutGil([&] { return p.GetAllProperties(text, index, result); });
            if (result != DTL_SUCCESS) {
                raiseResult(result);
            }
            // Without this test the caller would get an empty dict, which looks like a device that
            // answered but has no properties.
            if (bag.empty()) {
                raiseResult(DTL_E_NOT_INITIALIZED);  // the library's empty bag with result 0
            }
            return toDict(bag);
        },
        py::arg("path"), py::arg("component") = 1,
        "The identity of a device's component as a dict in the library's order, each value "
        "typed as the C++ bag types it (int, str, bool, None for absent) "
        "(BrowseProvider::GetAllProperties). Raises VeskError on a non-zero result.");

    m.def(
        "get_all_property_types",
        [](py::handle path, py::handle component) {
            const std::u16string text = textArgument(path, "path");
            const std::int32_t index = componentArgument(component);
            BrowseProvider& p = provider();
            std::uint32_t result = DTL_E_NOT_INITIALIZED;
            // Makes a call of its own to the library; nothing is kept from an earlier
            // get_all_properties for the same path.
            const PropertyBag bag =
                withoutGil([&] { return p.GetAllProperties(text, index, result); });
            if (result != DTL_SUCCESS) {
                raiseResult(result);
            }
            return toTypeDict(bag);
        },
        py::arg("path"), py::arg("component") = 1,
        "The C++ value type of each identity property (\"uint8\", \"int16\", \"int32\", "
        "\"uint32\", \"bool\", \"string\", \"absent\"), which the Python ints do not tell "
        "(BrowseProvider::GetAllProperties).");

    m.def(
        "number_of_sub_components",
        [](py::handle path, bool check) {
            const std::u16string text = textArgument(path, "path");
            BrowseProvider& p = provider();
            std::uint32_t result = 0;
            const std::int32_t count =
                withoutGil([&] { return p.NumberOfSubComponents(text, result); });
            // By default the count is returned whatever the result, so 0 may mean a failed read;
            // check turns that case into an exception. It is keyword-only, so a bare True in a
            // call cannot be mistaken for something else.
            if (check && result != DTL_SUCCESS) {
                raiseResult(result);
            }
            return count;
        },
        py::arg("path"), py::kw_only(), py::arg("check") = false,
        "The number of components (Identity instances) of a device "
        "(BrowseProvider::NumberOfSubComponents): 0 when it could not be read, as the library "
        "answers; with check=True a VeskError that says why instead.");

    m.def(
        "has_at_least_two_active_ethernet_ports",
        [](py::handle path, bool check) {
            const std::u16string text = textArgument(path, "path");
            BrowseProvider& p = provider();
            std::uint32_t result = 0;
            std::uint32_t linkCountResult = 0;
            const bool answer = withoutGil(
                [&] { return p.HasAtLeastTwoActiveEthernetPorts(text, result, linkCountResult); });
            // Only linkCountResult is tested, even with check set; the other code, result, is not
            // reported to the caller.
            if (check && linkCountResult != DTL_SUCCESS) {
                raiseResult(linkCountResult);
            }
            return answer;
        },
        py::arg("path"), py::kw_only(), py::arg("check") = false,
        "Whether at least two of a device's Ethernet links are active "
        "(BrowseProvider::HasAtLeastTwoActiveEthernetPorts), the library's answer also when the "
        "number of links is not known; with check=True a VeskError that says why instead.");

    // Reports failed calls as codes in the tuple and does not raise them, but a path that
    // textArgument refuses still raises.
    m.def("_read_device", &readDevice, py::arg("path"),
          "One inventory reading of a device: identity (GetAllProperties with the product name's "
          "bytes), NumberOfSubComponents, HasAtLeastTwoActiveEthernetPorts, with their results.");
}

// The attempts run with the interpreter's lock held and call nothing of the library's while
// holding it; an exception of one is kept and raised once the recovery has returned, so
// that nothing is thrown through the library.
int runRecovered(const py::function& attempt) {
    BrowseProvider& p = provider();
    // Shared by all attempts of this call. It holds Python references, so it is filled only inside
    // an attempt, under the lock, and thrown or destroyed after the lock is back.
    std::optional<py::error_already_set> failure;
    // The lock is given up for the whole recovery, not just between attempts, so that other Python
    // threads can go on while RunRecovered waits; each attempt takes it back for itself.
    const int attempts = withoutGil([&] {
        return p.RunRecovered([&]() -> std::uint32_t {
            // Declared first and so destroyed last, after the Python temporaries of the attempt
            // have been released.
            const py::gil_scoped_acquire hold;
            // RunRecovered may repeat an attempt that answered 0, when a reset began during it.
            // After an exception such a repeat must not call the Python function again, so it
            // answers 0 at once and the first exception is kept.
            if (failure) {
                return DTL_SUCCESS;
            }
            try {
                // The function must return an int, 0 for success. One that forgets its return
                // statement gives None, which integerArgument refuses with a TypeError, and that
                // ends the attempts like any other exception.
                return static_cast<std::uint32_t>(
                    integerArgument(attempt(), "the attempt's result", 0,
                                    std::numeric_limits<std::uint32_t>::max()));
            } catch (py::error_already_set& error) {
                failure.emplace(std::move(error));
            } catch (const py::builtin_exception& error) {
                // Errors such as those of integerArgument are plain C++ exceptions with no Python
                // error set yet. set_error() sets it, and the empty emplace() then fetches it into
                // failure, so both kinds are raised in the same way below.
                error.set_error();
                failure.emplace();
            }
            // A kept exception is reported as success, because 19 or 38 would ask for another
            // attempt.
            return DTL_SUCCESS;
        });
    });
    // The lock is held again and the library's frames are gone, so throwing is allowed here. The
    // number of attempts is lost in this case.
    if (failure) {
        throw std::move(*failure);
    }
    return attempts;
}

void bindLifecycle(py::module_& m) {
    m.def(
        "reset_count", [] { return provider().ResetCount(); },
        "How many resets of the host library have begun so far (BrowseProvider::ResetCount).");
    // Copied into a Python int at import: assigning to the attribute in Python does not change how
    // often the library tries.
    m.attr("RECOVERY_ATTEMPTS") = BrowseProvider::RecoveryAttempts;
    m.def("run_recovered", &runRecovered, py::arg("attempt"),
          "Calls attempt() (one operation, returning its result code, 0 where it has none) "
          "again while a reset of the host library began during it or its result is 19 or 38, "
          "at most RECOVERY_ATTEMPTS times; the repeats run alone. Returns the number of "
          "attempts made; an exception of attempt() ends them and is raised here "
          "(BrowseProvider::RunRecovered).");
    m.def(
        "is_reset_result",
        [](py::handle code) {
            // Static, so it needs no provider. The range check comes before the cast; otherwise
            // 4294967315, which is 2 to the 32nd plus 19, would be cut to 19 and pass for a reset
            // result.
            return BrowseProvider::IsResetResult(static_cast<std::uint32_t>(
                integerArgument(code, "code", 0, std::numeric_limits<std::uint32_t>::max())));
        },
        py::arg("code"),
        "Whether a result is one that a reset gives, 19 or 38 "
        "(BrowseProvider::IsResetResult).");
    m.def(
        "last_load_failure", [] { return provider().LastLoadFailure(); },
        "Why the host library did not load, or \"\" (BrowseProvider::LastLoadFailure).");
    m.def(
        "dispose",
        [] {
            BrowseProvider& p = provider();
            // Disposing cancels requests that other threads are waiting for. Those threads need
            // the interpreter's lock to return to Python, so it is not held here.
            withoutGil([&] { p.Dispose(); });
        },
        "Shuts the host library down; later calls answer 19, not initialised "
        "(BrowseProvider::Dispose).");
    // The leading underscore marks this and the names below as internal to the package. It differs
    // from dispose in that it also waits, for at most 10 seconds, until the threads inside the
    // library have come out.
    m.def("_settle_at_exit", &settleAtExit,
          "Cancels the requests in flight and waits for their calls, before the interpreter "
          "exits (BrowseProvider::Dispose).");
    // Raises for every code, 0 included, so the caller has to test for success first. The argument
    // is converted by pybind11, so a number outside 32 bits gives its TypeError, not the
    // ValueError of integerArgument.
    m.def(
        "_raise_result", [](std::uint32_t code) { raiseResult(code); }, py::arg("code"),
        "Raises the VeskError of a result code.");
    m.def("_result_name", &resultName, py::arg("code"), "The name of a result code.");
    // For the not-initialised code this asks the provider for its load failure, so it is not a
    // pure table lookup as _result_name is.
    m.def("_result_meaning", &resultMeaning, py::arg("code"), "The meaning of a result code.");
}

}  // namespace

PYBIND11_MODULE(_veskwrapper, m) {
    m.doc() = "The veskwrapper library's operations (C++ namespace VeskWrapper).";
    m.attr("__version__") = VESKPY_VERSION;
    // The record types come first, so that the signatures pybind11 writes into the docstrings of
    // the functions bound next show DriverInfo and Node instead of C++ type names.
    bindRecords(m);
    bindBrowsing(m);
    bindDevices(m);
    bindLifecycle(m);
}
