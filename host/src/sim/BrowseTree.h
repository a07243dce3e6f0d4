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

#include "model/Network.h"
#include "sim/ScriptProgress.h"

namespace dtl::sim {

struct BrowseNode {
    uint32_t type = 0;  // DTL_NODE_TYPE_*
    std::string path;   // the full browse path, workstation included
    std::string displayName;
    std::string address;
    std::string catalog;
    std::string hardwareId;
    std::string portLabel;
    std::string icon;
    uint32_t oid = 0;
    uint32_t serialNumber = 0;
    uint32_t flags = 0;
    std::vector<uint32_t> children;                   // node indices
    const model::Device* device = nullptr;            // a device, or a port's device
    const model::BrowseScript* script = nullptr;      // never null
    std::shared_ptr<std::atomic<uint32_t>> statusAt;  // position in script->childrenStatuses
};

struct DriverIdentity {
    std::string workstation;
    std::string name;
    std::string alias;
    std::string networkSource;  // names the network in script keys
};

class BrowseTree {
public:
    // `nextOid` numbers the nodes and is advanced past them.
    BrowseTree(const model::Network& network, const DriverIdentity& driver,
               ScriptProgress& progress, uint32_t& nextOid);

    // The driver node is node 0.
    const BrowseNode& node(uint32_t index) const { return nodes_[index]; }
    size_t size() const { return nodes_.size(); }
    // Looks a node up by its path after the workstation's "!" ("SIM-1\10.10.0.5").
    std::optional<uint32_t> find(std::string_view pathAfterWorkstation) const;
    // The first path that does not fit the library's path limit, if any.
    const std::string& overlongPath() const { return overlongPath_; }

private:
    uint32_t add(BrowseNode node, std::string key);
    uint32_t addDevice(const model::Device& device, const std::string& address,
                       const std::string& parentKey, const std::string& viaPort);
    uint32_t addPort(const model::Device& device, const model::Port& port,
                     const std::string& deviceKey);

    const DriverIdentity& driver_;
    ScriptProgress& progress_;
    uint32_t& nextOid_;
    std::vector<BrowseNode> nodes_;
    std::unordered_map<std::string, uint32_t> byPath_;
    std::string overlongPath_;
};

}  // namespace dtl::sim
