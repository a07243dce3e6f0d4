/*
 * Builds the whole browse tree in the constructor by walking the network depth first: addDevice
 * adds a device and its ports, addPort adds the devices behind a port, and the two call each
 * other. Each node goes through add, which gives it its path, number and script position. Nodes
 * live in one vector and name their children by index. The path index that find uses is made last.
 */
#include "sim/BrowseTree.h"

#include <cstdio>

#include "dtl/dtl.h"

namespace dtl::sim {
namespace {

std::string hardwareId(const model::Identity& id) {
    // Three groups of four hex digits, two dashes and the terminator take 15 bytes.
    char text[16];
    std::snprintf(text, sizeof text, "%04X-%04X-%04X", id.vendorId, id.deviceType, id.productCode);
    return text;
}

const char* portIcon(const model::Port& port) {
    if (port.link == nullptr) {
        return "port";
    }
    return port.link->kind == model::Link::Kind::Backplane ? "backplane" : "ethernet";
}

}  // namespace

// Nodes keep pointers into `network`, which must therefore outlive the tree, and its root must be
// set.
BrowseTree::BrowseTree(const model::Network& network, const api::DriverIdentity& driver,
                       std::string scriptKey, ScriptProgress& progress,
                       std::atomic<uint32_t>& nextOid)
    : driver_(driver), scriptKey_(std::move(scriptKey)), progress_(progress), nextOid_(nextOid) {
    BrowseNode root;
    root.type = DTL_NODE_TYPE_DRIVER;
    root.displayName = driver.alias;
    root.catalog = network.name.empty() ? "Simulated CIP network" : network.name;
    root.icon = "driver";
    root.script = &network.browse;
    uint32_t index = add(std::move(root), driver.name);
    for (const auto& member : network.root->members) {
        // The call may grow nodes_ and move its elements, so the parent is looked up by index
        // again afterwards rather than held by reference.
        uint32_t child = addDevice(*member.device, member.address, driver.name, "");
        nodes_[index].children.push_back(child);
    }
    nodes_[index].flags = nodes_[index].children.empty() ? 0 : DTL_NODE_HAS_CHILDREN;
    // Indexed once every node is in place, since the index views their texts.
    byPath_.reserve(nodes_.size());
    const size_t keyAt = driver.workstation.size() + 1;
    for (uint32_t i = 0; i < nodes_.size(); ++i) {
        // When two nodes share a path, emplace keeps the first.
        byPath_.emplace(std::string_view(nodes_[i].path).substr(keyAt), i);
    }
}

// The caller must have set the node's script, which is read here without a test.
uint32_t BrowseTree::add(BrowseNode node, const std::string& key) {
    auto index = static_cast<uint32_t>(nodes_.size());
    node.path = driver_.workstation + "!" + key;
    // Only the first overlong path is noted, and building goes on; a length of exactly
    // DTL_MAX_PATH already counts as too long.
    if (node.path.size() >= DTL_MAX_PATH && overlongPath_.empty()) {
        overlongPath_ = node.path;
    }
    node.oid = nextOid_++;
    // Without scripted statuses, statusAt stays null.
    if (!node.script->childrenStatuses.empty()) {
        node.statusAt = progress_.statusPosition(scriptKey_ + "|" + key);
    }
    nodes_.push_back(std::move(node));
    return index;
}

uint32_t BrowseTree::addDevice(const model::Device& device, const std::string& address,
                               const std::string& parentKey, const std::string& viaPort) {
    const auto& id = device.identities.front();
    BrowseNode node;
    node.type = DTL_NODE_TYPE_DEVICE;
    node.displayName = device.name;
    node.address = address;
    node.catalog = device.catalog;
    node.hardwareId = hardwareId(id);
    node.portLabel = viaPort;
    node.icon = device.icon;
    node.serialNumber = id.serialNumber;
    node.device = &device;
    node.script = &device.browse;
    std::string key = parentKey + "\\" + address;
    uint32_t index = add(std::move(node), key);
    for (const auto& port : device.ports) {
        uint32_t child = addPort(device, port, key);
        nodes_[index].children.push_back(child);
    }
    nodes_[index].flags = nodes_[index].children.empty() ? 0 : DTL_NODE_HAS_CHILDREN;
    return index;
}

// The walk ends because incoming ports are not followed: a device behind a link must have its port
// on that link marked incoming, or the two would lead to each other forever.
uint32_t BrowseTree::addPort(const model::Device& device, const model::Port& port,
                             const std::string& deviceKey) {
    BrowseNode node;
    node.type = DTL_NODE_TYPE_PORT;
    node.displayName = port.label;
    node.address = std::to_string(port.number);
    node.portLabel = port.label;
    node.icon = portIcon(port);
    node.device = &device;
    node.script = &port.browse;
    std::string key = deviceKey + "\\" + port.label;
    uint32_t index = add(std::move(node), key);
    // The incoming port leads back where the device was reached from: nothing new below it.
    if (!port.incoming && port.link != nullptr) {
        for (const auto& member : port.link->members) {
            // The device is itself a member of the link and would otherwise appear below its own
            // port.
            if (member.device == &device) {
                continue;
            }
            std::string address = port.link->kind == model::Link::Kind::Backplane
                                      ? std::to_string(member.slot)
                                      : member.address;
            uint32_t child = addDevice(*member.device, address, key, port.label);
            nodes_[index].children.push_back(child);
        }
    }
    // Safe to hold a reference only now, when no further node is added in this call.
    auto& added = nodes_[index];
    added.flags = (added.children.empty() ? 0 : DTL_NODE_HAS_CHILDREN) |
                  (port.incoming ? DTL_NODE_INCOMING_PORT : 0);
    return index;
}

std::optional<uint32_t> BrowseTree::find(std::string_view pathAfterWorkstation) const {
    auto found = byPath_.find(pathAfterWorkstation);
    if (found == byPath_.end()) {
        return std::nullopt;
    }
    return found->second;
}

}  // namespace dtl::sim
