// The scan of one device's ports, through the dialled device: its Port object (each port's
// type, number and name, and the entry port it is reached by), then below each other port
// what is there: the modules of a backplane (Identity of slots 0 to 16) and the devices of an
// EtherNet/IP port's network (BridgeScan), each scanned in turn, to a bounded depth.
//
// Threads: used only on the I/O thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "enip/EnipBrowse.h"
#include "enip/PortObject.h"
#include "enip/ScanRequests.h"

namespace dtl::enip {

// What every part of one dialled device's scan shares.
struct ScanContext {
    std::shared_ptr<ScanRequests> requests;
    bool bridgeScan = true;
    uint32_t largestPrefix = 24;  // networks with a shorter prefix are not scanned
    uint32_t firstHop = 0;        // the dialled device's address, host order
    std::string driverName;
    // Devices below the dialled one whose ports are scanned at most, whatever the networks
    // and backplanes they form.
    size_t devicesLeft = 4096;
};

// Networks scanned at most behind the dialled device, one inside the other.
inline constexpr size_t kMaxNetworkDepth = 4;

class PortScan : public std::enable_shared_from_this<PortScan> {
public:
    static constexpr uint16_t kMaxPorts = 16;
    static constexpr uint8_t kLastProbedSlot = 16;

    // The device at `route` from the dialled device, whose node is at `key`; `networks` are
    // those on the way to it (the dialled device's own first, where known), `depth` how many
    // of them were scanned.
    PortScan(std::shared_ptr<ScanContext> context, std::vector<uint8_t> route, std::string key,
             std::vector<InterfaceNetwork> networks, size_t depth);

    // `done` runs once (perhaps within this call): the port nodes with what is below them,
    // or nothing when the device has no Port object that answers.
    void start(std::function<void(std::optional<std::vector<BrowseItem>>)> done);

private:
    struct Found {
        size_t port = 0;
        uint32_t order = 0;  // slot or address
        BrowseItem item;
    };

    void readPorts(uint16_t count);
    void explore();
    void exploreOthers();
    void probeBackplane(size_t port);
    void readInterface(size_t port, std::function<void(std::optional<InterfaceNetwork>)> use);
    void scanNetwork(size_t port);
    void scanBelow(Found& found, std::vector<uint8_t> route, std::vector<InterfaceNetwork> networks,
                   size_t depth);
    void hold() { ++outstanding_; }
    void release();
    void diagnose(const std::string& portKey, const std::string& what) const;

    std::shared_ptr<ScanContext> context_;
    const std::vector<uint8_t> route_;
    const std::string key_;
    std::vector<InterfaceNetwork> networks_;
    const size_t depth_;
    std::function<void(std::optional<std::vector<BrowseItem>>)> done_;
    std::optional<uint16_t> maxInstance_;
    std::optional<uint16_t> entry_;
    std::vector<std::optional<PortInfo>> read_;
    std::vector<PortInfo> ports_;
    std::vector<BrowseItem> items_;  // a node per port, as ports_
    std::vector<std::unique_ptr<Found>> found_;
    size_t pending_ = 0;
    size_t outstanding_ = 0;
};

}  // namespace dtl::enip
