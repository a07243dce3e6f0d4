// One initialisation of the library: its drivers and the requests in flight through them.
// Replaced as a whole by the next initialisation, so nothing of it carries over.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "api/Configuration.h"
#include "api/Driver.h"
#include "api/DriverKind.h"
#include "api/HandleTable.h"
#include "api/NodeRecord.h"
#include "api/PathText.h"
#include "api/RequestTable.h"

namespace dtl::api {

class Session {
public:
    // Builds the drivers of `config`; an error text when they cannot be served.
    static std::shared_ptr<Session> create(uint64_t generation, uint32_t maxDrivers,
                                           Configuration config, std::string& error);
    ~Session();

    uint64_t generation() const { return generation_; }
    uint32_t maxDrivers() const { return maxDrivers_; }
    const std::string& workstation() const { return workstation_.path; }
    const NodeRecord& workstationNode() const { return workstation_; }
    // Workstation names in paths are compared without regard to case.
    bool namesWorkstation(std::string_view name) const;
    // Whether a Workstation or Browse path is of this workstation: it names it, or leaves it
    // out ("SIM-1\10.10.0.5"; a driver's name alone, "SIM-1", unless the workstation has that
    // name), which then means this one. A driver's name alone becomes that driver's Browse path.
    bool ownPath(PathText& path) const;
    const std::vector<std::unique_ptr<Driver>>& drivers() const { return drivers_; }
    const std::shared_ptr<RequestTable>& requests() const { return requests_; }

    // The driver of a Browse or CipRoute path, its name compared without regard to case as the
    // workstation's is; null when there is none of that name. A Browse path's text is then
    // rewritten into `spelled` to start with the driver's own spelling of its name, which is
    // how the driver knows its nodes.
    Driver* findDriver(PathText& path, std::string& spelled) const;
    // The driver and route a Browse or CipRoute path leads to, counted as a call to that
    // driver; DTL_E_NOT_INITIALIZED when the driver has restarted.
    int32_t resolveRoute(const PathText& path, Route& route);

    // Ends waits inside entry points, stops the drivers' timers and I/O, and returns the
    // requests still in flight, for the caller to cancel. Waits for nothing.
    std::vector<Completion> shutdown();

private:
    Session(uint64_t generation, uint32_t maxDrivers)
        : generation_(generation), maxDrivers_(maxDrivers) {}

    uint64_t generation_;
    uint32_t maxDrivers_;
    NodeRecord workstation_;
    std::shared_ptr<std::atomic<uint32_t>> nextOid_ = std::make_shared<std::atomic<uint32_t>>(2);
    std::shared_ptr<RequestTable> requests_ = std::make_shared<RequestTable>();
    std::vector<std::unique_ptr<DriverGroup>> groups_;  // one per kind of driver in use
    std::vector<std::unique_ptr<Driver>> drivers_;
};

}  // namespace dtl::api
