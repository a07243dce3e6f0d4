// One initialisation of the library: its drivers, their browse trees and the completion
// thread. Replaced as a whole by the next initialisation, so nothing of it carries over.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "api/Configuration.h"
#include "api/Dispatcher.h"
#include "api/HandleTable.h"
#include "api/PathText.h"
#include "sim/BrowseTree.h"
#include "sim/ScriptProgress.h"
#include "sim/SimDriver.h"
#include "sim/StopSignal.h"

namespace dtl::api {

// A browse node: the workstation itself, or a node of one driver's tree.
struct NodeRef {
    const sim::BrowseNode* node = nullptr;
    sim::SimDriver* driver = nullptr;  // null for the workstation
    uint32_t index = 0;
};

class Session {
public:
    // Builds the drivers of `config`; an error text when they cannot be served.
    static std::shared_ptr<Session> create(uint64_t generation, uint32_t maxDrivers,
                                           Configuration config, sim::ScriptProgress& progress,
                                           std::string& error);

    uint64_t generation() const { return generation_; }
    uint32_t maxDrivers() const { return maxDrivers_; }
    const std::string& workstation() const { return workstation_.path; }
    const std::vector<std::unique_ptr<sim::SimDriver>>& drivers() const { return drivers_; }
    Dispatcher& dispatcher() { return *dispatcher_; }

    // The node a Workstation or Browse path names; DTL_E_UNKNOWN_PATH when none.
    int32_t findNode(const PathText& path, NodeRef& node);
    // The workstation's children: one node per driver.
    std::vector<const sim::BrowseNode*> driverNodes() const;
    // The driver and route a Browse or CipRoute path leads to, counted as a call to that
    // driver; DTL_E_NOT_INITIALIZED when the driver has restarted.
    int32_t resolveRoute(const PathText& path, Route& route);
    const sim::BrowseNode& workstationNode() const { return workstation_; }

    // Ends waits inside entry points and stops the completion thread. Returns the requests
    // still pending, for the caller to cancel.
    std::vector<Completion> shutdown();

private:
    Session(uint64_t generation, uint32_t maxDrivers)
        : generation_(generation), maxDrivers_(maxDrivers) {}

    uint64_t generation_;
    uint32_t maxDrivers_;
    sim::BrowseNode workstation_;
    sim::StopSignal stop_;
    std::vector<std::unique_ptr<sim::SimDriver>> drivers_;
    std::shared_ptr<Dispatcher> dispatcher_;
};

}  // namespace dtl::api
