// The interface through which an initialisation of the library holds its drivers, whatever
// their kind (api/DriverKind.h). Entry points reach drivers only through it.
//
// Threads: every member may be called from many threads at once, also while shutdown() runs
// on another. No member waits for a completion function.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "api/NodeRecord.h"
#include "api/RequestTable.h"
#include "model/Cip.h"

namespace dtl::api {

struct DriverIdentity {
    std::string workstation;
    std::string name;
    std::string alias;
    uint16_t type = 0;  // DTL_DRIVER_TYPE_*
};

// A route as a driver prepares it once, when an address record is made for it, so that the
// requests sent along it find their way without reading the route again. Immutable.
class PreparedRoute {
public:
    explicit PreparedRoute(std::span<const uint8_t> bytes) : bytes_(bytes.begin(), bytes.end()) {}
    virtual ~PreparedRoute() = default;
    std::span<const uint8_t> bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

class Driver {
public:
    virtual ~Driver() = default;

    virtual const DriverIdentity& identity() const = 0;
    // The driver's own node ("WORKSTATION!NAME"), as the workstation lists it.
    virtual NodeRecord driverNode() const = 0;

    // Counts a call addressed to the driver. False once the driver has restarted: the call
    // must then answer DTL_E_NOT_INITIALIZED.
    virtual bool admit() = 0;

    // Paths here are browse paths after the workstation's "!", starting with the driver's
    // name ("SIM-1", "SIM-1\10.10.0.5\Backplane").
    //
    // The children of a node: `browse` scans within `timeoutMs`, else the answer comes from
    // what is known, DTL_E_RETRY while the first scan runs. DTL_E_UNKNOWN_PATH when there is
    // no such node; DTL_E_NOT_INITIALIZED when the library was uninitialised meanwhile.
    virtual int32_t children(std::string_view path, bool browse, uint32_t timeoutMs,
                             std::vector<NodeRecord>& children) = 0;
    // Counts the nodes below a node, scanning within `timeoutMs`; DTL_E_RETRY when a scan had
    // not ended by then (the count holds what was found).
    virtual int32_t explore(std::string_view path, uint32_t timeoutMs, uint32_t& found) = 0;
    // The route (port segments from the driver) of a device node, or of a port's device; empty
    // for the driver node. DTL_E_UNKNOWN_PATH when there is no such node.
    virtual int32_t resolve(std::string_view path, std::vector<uint8_t>& route) = 0;

    // Prepares a route (from resolve() or CIP path text) for an address record.
    virtual std::shared_ptr<const PreparedRoute> prepare(std::span<const uint8_t> route) const = 0;
    // Sends one request along a route that this driver prepared, without waiting for any
    // reply; the request's spans are valid only during the call. The outcome (status 0,
    // 0x400 | CIP general status, DTL_E_TIMEOUT, DTL_E_CONNECTION_FAILED, ...) goes to
    // `submission`: at once when the driver has it, else through its deferred handle within
    // `timeoutMs`, unless the session cancels it first.
    virtual void submit(const PreparedRoute& route, const model::Request& request,
                        uint32_t timeoutMs, const Submission& submission) = 0;

    // DTL_UNINIT: ends waits inside children and explore, stops timers and I/O, and drops
    // what is in flight (the session has cancelled it). Returns without waiting for any
    // completion or I/O to finish.
    virtual void cancelAll() = 0;
};

}  // namespace dtl::api
