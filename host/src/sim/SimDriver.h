// A SIM driver: one network description served in-process. Browses its tree (with the
// scans and scripted statuses of the description) and delivers requests to the model.
// One instance per initialisation of the library.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "model/Network.h"
#include "sim/BrowseTree.h"
#include "sim/ScriptProgress.h"
#include "sim/StopSignal.h"

namespace dtl::sim {

class SimDriver {
public:
    SimDriver(DriverIdentity identity, std::shared_ptr<const model::Network> network,
              ScriptProgress& progress, StopSignal& stop, uint32_t& nextOid);

    const DriverIdentity& identity() const { return identity_; }
    const BrowseTree& tree() const { return tree_; }

    // Counts a call addressed to the driver. False once the driver has restarted: the call
    // must then answer "not initialised".
    bool admit();

    // The children of a node, or a status: a scripted one, DTL_E_RETRY while its scan runs,
    // DTL_E_NOT_INITIALIZED when the library was uninitialised during the wait.
    int32_t children(uint32_t node, bool browse, uint32_t timeoutMs,
                     const std::vector<uint32_t>*& children);
    // Counts the nodes below `node`, waiting for scans until the time-out; DTL_E_RETRY when
    // a scan had not ended by then (the count holds what was found).
    int32_t explore(uint32_t node, uint32_t timeoutMs, uint32_t& found);

    // Sends a request along a route from the driver; empty when it reaches no device.
    std::optional<model::Answer> deliver(std::span<const uint8_t> route,
                                         const model::Request& request) const;

private:
    int32_t scriptedStatus(const BrowseNode& node) const;
    // 0 once the node's scan has ended, else waits for it until `deadline`.
    int32_t awaitScan(uint32_t node, Clock::time_point deadline);
    int32_t exploreBelow(uint32_t node, Clock::time_point deadline, uint32_t& found);

    DriverIdentity identity_;
    std::shared_ptr<const model::Network> network_;
    StopSignal& stop_;
    BrowseTree tree_;

    std::shared_ptr<RestartProgress> restart_;  // null without a restart script
    std::atomic<uint32_t> callsThisSession_{0};
    std::atomic<bool> restarted_{false};

    std::mutex scanMutex_;
    std::unordered_map<uint32_t, Clock::time_point> scanEnds_;
};

}  // namespace dtl::sim
