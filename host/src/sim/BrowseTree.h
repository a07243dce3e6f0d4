// The browse tree of one SIM driver: the driver node, the devices of its network, their
// ports, and the devices behind each port, with the texts and flags each node reports.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "api/Driver.h"
#include "model/Network.h"
#include "sim/ScriptProgress.h"

namespace dtl::sim {

struct BrowseNode : api::NodeRecord {
    std::vector<uint32_t> children;                   // node indices
    const model::Device* device = nullptr;            // a device, or a port's device
    const model::BrowseScript* script = nullptr;      // never null
    std::shared_ptr<std::atomic<uint32_t>> statusAt;  // position in script->childrenStatuses
};

class BrowseTree {
public:
    // `nextOid` numbers the nodes and is advanced past them. `scriptKey` names driver and
    // network in the keys of the nodes' script progress.
    BrowseTree(const model::Network& network, const api::DriverIdentity& driver,
               std::string scriptKey, ScriptProgress& progress, std::atomic<uint32_t>& nextOid);

    // The driver node is node 0.
    const BrowseNode& node(uint32_t index) const { return nodes_[index]; }
    size_t size() const { return nodes_.size(); }
    // Looks a node up by its path after the workstation's "!" ("SIM-1\10.10.0.5").
    std::optional<uint32_t> find(std::string_view pathAfterWorkstation) const;
    // The first path that does not fit the library's path limit, if any.
    const std::string& overlongPath() const { return overlongPath_; }

private:
    uint32_t add(BrowseNode node, const std::string& key);
    uint32_t addDevice(const model::Device& device, const std::string& address,
                       const std::string& parentKey, const std::string& viaPort);
    uint32_t addPort(const model::Device& device, const model::Port& port,
                     const std::string& deviceKey);

    const api::DriverIdentity& driver_;
    const std::string scriptKey_;
    ScriptProgress& progress_;
    std::atomic<uint32_t>& nextOid_;
    std::vector<BrowseNode> nodes_;
    // The nodes by their paths after the workstation's "!", viewing the nodes' own texts.
    std::unordered_map<std::string_view, uint32_t> byPath_;
    std::string overlongPath_;
};

}  // namespace dtl::sim
