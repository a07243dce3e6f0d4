// A SIM driver: one network description served in-process. Browses its tree (with the
// scans and scripted statuses of the description), delivers requests to the model and times
// their replies as the description says: a reply due at once completes on the sending thread
// before the send returns, a later one (or a time-out) through the reply queue. One instance
// per initialisation of the library.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "api/Driver.h"
#include "model/Network.h"
#include "sim/BrowseTree.h"
#include "sim/ReplyQueue.h"
#include "sim/ScriptProgress.h"
#include "sim/StopSignal.h"

namespace dtl::sim {

class SimDriver : public api::Driver {
public:
    // Throws std::system_error when the reply thread cannot start.
    // `networkSource` names the network in the keys of its scripts' progress.
    SimDriver(api::DriverIdentity identity, std::shared_ptr<const model::Network> network,
              const std::string& networkSource, ScriptProgress& progress,
              std::atomic<uint32_t>& nextOid);
    ~SimDriver() override;

    const BrowseTree& tree() const { return tree_; }

    const api::DriverIdentity& identity() const override { return identity_; }
    api::NodeRecord driverNode() const override { return tree_.node(0); }
    bool admit() override;
    int32_t children(std::string_view path, bool browse, uint32_t timeoutMs,
                     std::vector<api::NodeRecord>& children) override;
    int32_t explore(std::string_view path, uint32_t timeoutMs, uint32_t& found) override;
    int32_t resolve(std::string_view path, std::vector<uint8_t>& route) override;
    std::shared_ptr<const api::PreparedRoute> prepare(
        std::span<const uint8_t> route) const override;
    void submit(const api::PreparedRoute& route, const model::Request& request, uint32_t timeoutMs,
                const api::Submission& submission) override;
    void cancelAll() override;

private:
    int32_t scriptedStatus(const BrowseNode& node) const;
    // 0 once the node's scan has ended, else waits for it until `deadline`.
    int32_t awaitScan(uint32_t node, Clock::time_point deadline);
    int32_t exploreBelow(uint32_t node, Clock::time_point deadline, uint32_t& found);

    api::DriverIdentity identity_;
    std::shared_ptr<const model::Network> network_;
    StopSignal stop_;
    BrowseTree tree_;
    std::unique_ptr<ReplyQueue> replies_;

    std::shared_ptr<RestartProgress> restart_;  // null without a restart script
    std::atomic<uint32_t> callsThisSession_{0};
    std::atomic<bool> restarted_{false};

    std::mutex scanMutex_;
    std::unordered_map<uint32_t, Clock::time_point> scanEnds_;
};

}  // namespace dtl::sim
