// The scan of one network behind a device's EtherNet/IP port: Get_Attributes_All of Identity
// to every other address of the port's interface network, routed through the device, a few at
// a time (ScanRequests bounds them all). Routing failures (0x01 with 0x0312, link address not
// valid, 0x0204, timed out, and the like) are a bridge's answer that nothing is there. A
// network where the first requests all go unanswered by the dialled device, or are all
// refused (0x08: the device does not route), is given up; a scan that found nothing and had
// no answer but time-outs and refusals says so on the diagnostic channel.
//
// Threads: used only on the I/O thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "enip/DeviceIdentity.h"
#include "enip/PortObject.h"
#include "enip/PortScan.h"

namespace dtl::enip {

class BridgeScan : public std::enable_shared_from_this<BridgeScan> {
public:
    // Addresses asked at once by one network's scan (the dialled device's share of them all
    // is bounded by ScanRequests).
    static constexpr size_t kWindow = ScanRequests::kMaxInFlight;

    // The network out of `port` of the device at `route`; `portKey` is the port node's key.
    BridgeScan(std::shared_ptr<ScanContext> context, std::vector<uint8_t> route, uint8_t port,
               InterfaceNetwork network, std::string portKey);

    // `done` runs once with the devices that answered, by address.
    void start(std::function<void(std::map<uint32_t, DeviceIdentity>)> done);

private:
    void pump();
    void answered(uint32_t address, const CipResult& result);

    std::shared_ptr<ScanContext> context_;
    const std::vector<uint8_t> route_;
    const uint8_t port_;
    const InterfaceNetwork network_;
    const std::string portKey_;
    std::function<void(std::map<uint32_t, DeviceIdentity>)> done_;
    std::vector<uint32_t> addresses_;
    size_t next_ = 0;
    size_t inFlight_ = 0;
    size_t completed_ = 0;
    size_t replies_ = 0;  // CIP replies, routing failures included, time-outs and refusals not
    size_t routedTimeouts_ = 0;
    size_t refused_ = 0;
    bool givenUp_ = false;
    std::map<uint32_t, DeviceIdentity> found_;
};

}  // namespace dtl::enip
