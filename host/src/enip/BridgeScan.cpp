#include "enip/BridgeScan.h"

#include "api/Diagnostics.h"
#include "dtl/dtl.h"
#include "model/Description.h"
#include "model/Epath.h"

namespace dtl::enip {
namespace {

constexpr uint8_t kConnectionFailure = 0x01;
constexpr uint8_t kServiceNotSupported = 0x08;
constexpr uint16_t kUnconnectedRequestTimedOut = 0x0204;

}  // namespace

BridgeScan::BridgeScan(std::shared_ptr<ScanContext> context, std::vector<uint8_t> route,
                       uint8_t port, InterfaceNetwork network, std::string portKey)
    : context_(std::move(context)),
      route_(std::move(route)),
      port_(port),
      network_(network),
      portKey_(std::move(portKey)) {}

void BridgeScan::start(std::function<void(std::map<uint32_t, DeviceIdentity>)> done) {
    done_ = std::move(done);
    uint32_t base = network_.address & network_.mask;
    uint32_t broadcast = base | ~network_.mask;
    // Neither the network's own address nor its broadcast address, nor the device's own.
    for (uint64_t address = uint64_t{base} + 1; address < broadcast; ++address) {
        if (address != network_.address) {
            addresses_.push_back(static_cast<uint32_t>(address));
        }
    }
    if (addresses_.empty()) {
        auto finish = std::move(done_);
        finish({});
        return;
    }
    pump();
}

void BridgeScan::pump() {
    while (inFlight_ < kWindow && next_ < addresses_.size() && !givenUp_) {
        uint32_t address = addresses_[next_++];
        std::vector<uint8_t> route = route_;
        model::appendPortSegment(route, port_, model::ipv4Text(address));
        bool sent =
            route.size() <= DTL_DTSA_MAX_ROUTE &&
            context_->requests->ask(route, model::service::kGetAttributesAll,
                                    model::logicalPath(model::classId::kIdentity, 1),
                                    [self = shared_from_this(), address](const CipResult& result) {
                                        self->answered(address, result);
                                    });
        if (!sent) {
            givenUp_ = true;  // the route is too long for every address alike
            break;
        }
        ++inFlight_;
    }
    if (inFlight_ > 0) {
        return;
    }
    // Everything asked has been answered, or the network was given up.
    std::string where = context_->driverName + " " + portKey_.substr(portKey_.find('\\') + 1) +
                        ": network " + model::ipv4Text(network_.address & network_.mask) + "/" +
                        std::to_string(network_.prefixLength());
    if (replies_ == 0 && refused_ > 0) {
        api::diagnose("ENIP " + where +
                      ": the device refuses Unconnected Send (0x08); not scanned");
    } else if (replies_ == 0) {
        api::diagnose("ENIP " + where + ": no answer to any of " + std::to_string(completed_) +
                      " requests; scan given up");
    }
    auto finish = std::move(done_);
    done_ = nullptr;
    if (finish) {
        finish(std::move(found_));
    }
}

void BridgeScan::answered(uint32_t address, const CipResult& result) {
    --inFlight_;
    ++completed_;
    const auto& reply = result.reply;
    if (result.status != DTL_SUCCESS) {
        // The dialled device did not answer in time: nothing was learnt.
    } else if (reply.generalStatus == kServiceNotSupported) {
        ++refused_;
    } else if (reply.generalStatus == kConnectionFailure && !reply.additionalStatus.empty() &&
               reply.additionalStatus.front() == kUnconnectedRequestTimedOut) {
        // Nothing answered at that address within the bridge's time-out: a bridge's usual
        // answer for an address where no device is, so the scan goes on.
        ++routedTimeouts_;
    } else {
        ++replies_;
        if (reply.generalStatus == 0) {
            if (auto identity = parseIdentityAttributes(reply.data)) {
                found_.emplace(address, std::move(*identity));
            }
        }
    }
    // Where the first round brought only our own time-outs and refusals, the rest would too.
    if (replies_ == 0 && routedTimeouts_ == 0 && completed_ >= kWindow) {
        givenUp_ = true;
    }
    pump();
}

}  // namespace dtl::enip
