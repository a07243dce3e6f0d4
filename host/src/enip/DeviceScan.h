// The scan of one dialled device's ports: its Port object and what is below each port
// (PortScan: backplanes probed, the networks behind its bridges scanned), or where the device
// has no Port object a backplane probe (Get_Attributes_All of Identity instance 1 by
// Unconnected Send to each slot 0 to 16) below a port node named by convention; then the
// identities of the devices configured behind its ports, read through it. The result is the
// device's port nodes with what is below them, and each configured port path as configured,
// even where a slot it names did not answer.
//
// Threads: used only on the I/O thread.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "enip/Connection.h"
#include "enip/DeviceIdentity.h"
#include "enip/EnipBrowse.h"
#include "enip/EnipConfig.h"
#include "enip/ScanRequests.h"

namespace dtl::enip {

class DeviceScan : public std::enable_shared_from_this<DeviceScan> {
public:
    static constexpr uint8_t kLastProbedSlot = 16;

    struct Options {
        std::string driverName;
        uint32_t address = 0;  // the dialled device's, host order
        bool bridgeScan = true;
        uint32_t largestPrefix = 24;
    };

    // `deviceKey` is the device's browse path after the workstation's "!"; `behind` what is
    // configured behind its ports.
    DeviceScan(std::shared_ptr<Connection> connection, std::string deviceKey,
               std::vector<BehindPort> behind, Options options);

    // `done` runs once on the I/O thread with the device's port nodes, after every request
    // has completed (each within ScanRequests::kTimeoutMs), unless the connection is shut
    // down.
    void start(std::function<void(std::vector<BrowseItem>)> done);

private:
    // A device configured behind a port: its route from the dialled device, and its answer.
    struct Behind {
        const BehindDevice* config = nullptr;  // in behindConfig_
        std::vector<uint8_t> route;
        std::optional<DeviceIdentity> identity;
    };

    void collectBehind(const std::vector<BehindPort>& ports, const std::vector<uint8_t>& route);
    void probeBackplane();
    void ask(std::vector<uint8_t> route, std::function<void(const CipResult&)> use);
    void finishOne();
    void finished();
    void addBehind(BrowseItem& device, const std::vector<BehindPort>& ports, size_t& next);

    std::shared_ptr<ScanRequests> requests_;
    std::string deviceKey_;
    const std::vector<BehindPort> behindConfig_;
    const Options options_;
    std::function<void(std::vector<BrowseItem>)> done_;
    std::optional<std::vector<BrowseItem>> ports_;  // from the Port object
    std::map<uint8_t, DeviceIdentity> modules_;     // by slot, without a Port object
    std::vector<Behind> behind_;                    // in the configuration's order, depth first
    size_t outstanding_ = 0;
};

}  // namespace dtl::enip
