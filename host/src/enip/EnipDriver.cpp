#include "enip/EnipDriver.h"

#include <algorithm>

#include <asio/post.hpp>

#include "dtl/dtl.h"
#include "enip/DeviceScan.h"
#include "enip/EnipBrowse.h"
#include "enip/EnipNetwork.h"
#include "enip/RouteText.h"
#include "enip/RoutedRequest.h"
#include "enip/ScanRequests.h"
#include "model/Description.h"
#include "model/Epath.h"

namespace dtl::enip {
namespace {

constexpr uint8_t kEthernetPort = 2;
// How long a device's scan takes after the discovery window: its session set-up, then a few
// rounds of requests (its Port object, then its interfaces and probes). A scan of the networks
// behind its bridges may take longer: a wait for it then answers "retry".
constexpr uint32_t kScanRounds = 4;
constexpr auto kScanBoundMs = static_cast<uint32_t>(Connection::kSessionSetup.count()) +
                              kScanRounds * ScanRequests::kTimeoutMs;

// As the SIM driver reports a reply: the data and additional status words whatever the
// general status, so that callers cannot tell the two drivers apart.
api::Outcome outcomeOf(CipResult result) {
    api::Outcome outcome;
    if (result.status != DTL_SUCCESS) {
        outcome.status = result.status;
        return outcome;
    }
    auto& reply = result.reply;
    outcome.status =
        reply.generalStatus == 0 ? DTL_SUCCESS : (DTL_E_CIP_BASE | reply.generalStatus);
    outcome.data = std::move(reply.data);
    outcome.extendedStatus = std::move(reply.additionalStatus);
    return outcome;
}

class EnipDriver final : public api::Driver {
public:
    EnipDriver(api::DriverIdentity identity, EnipDriverConfig config, std::shared_ptr<IoThread> io,
               std::shared_ptr<std::atomic<uint32_t>> nextOid)
        : identity_(std::move(identity)),
          io_(std::move(io)),
          tree_(std::make_shared<EnipBrowse>(identity_.workstation, identity_.name, nextOid,
                                             std::chrono::milliseconds(config.discoveryMs))),
          findWaitMs_(config.discoveryMs + kScanBoundMs) {
        driverNode_.type = DTL_NODE_TYPE_DRIVER;
        driverNode_.path = identity_.workstation + "!" + identity_.name;
        driverNode_.displayName = identity_.alias;
        driverNode_.catalog = "EtherNet/IP network";
        driverNode_.icon = "driver";
        driverNode_.oid = nextOid->fetch_add(1);
        driverNode_.flags = config.hosts.empty() && !config.broadcast ? 0 : DTL_NODE_HAS_CHILDREN;
        requestTimeoutCap_ = config.requestTimeoutMs.value_or(UINT32_MAX);
        network_ = std::make_shared<EnipNetwork>(
            io_->context(), identity_.name,
            std::make_shared<const EnipDriverConfig>(std::move(config)), tree_);
    }
    ~EnipDriver() override { shutdown(); }

    const api::DriverIdentity& identity() const override { return identity_; }
    api::NodeRecord driverNode() const override { return driverNode_; }
    bool admit() override { return true; }

    int32_t children(std::string_view path, bool browse, uint32_t timeoutMs,
                     std::vector<api::NodeRecord>& children) override {
        if (stopped_) {
            return DTL_E_NOT_INITIALIZED;
        }
        std::string key(path);
        auto deadline = browse ? deadlineAfter(timeoutMs) : Clock::now();
        int32_t status = DTL_SUCCESS;
        if (key == identity_.name) {
            // Without browse, the last discovery answers even while another one runs.
            if (browse || !tree_->discovered()) {
                status = discoverBy(deadline);
            }
        } else {
            auto device = tree_->deviceOf(key);
            if (!device) {
                return DTL_E_UNKNOWN_PATH;
            }
            if (browse) {
                status = scanBy(*device, deadline);
            }
        }
        return status == DTL_SUCCESS ? tree_->children(key, children) : status;
    }

    int32_t explore(std::string_view path, uint32_t timeoutMs, uint32_t& found) override {
        found = 0;
        if (stopped_) {
            return DTL_E_NOT_INITIALIZED;
        }
        std::string key(path);
        auto deadline = deadlineAfter(timeoutMs);
        int32_t status = DTL_SUCCESS;
        if (key == identity_.name) {
            status = discoverBy(deadline);
        } else {
            auto device = tree_->deviceOf(key);
            if (!device) {
                return DTL_E_UNKNOWN_PATH;
            }
            status = scanBy(*device, deadline);
        }
        if (status == DTL_E_NOT_INITIALIZED) {
            return status;
        }
        int32_t counted = tree_->count(key, found);
        return counted == DTL_SUCCESS ? status : counted;
    }

    int32_t resolve(std::string_view path, std::vector<uint8_t>& route) override {
        // Port labels are the devices' own: looked up in the tree first.
        PortLookup portOf = [this](std::string_view key) {
            return tree_->portNumberAt(std::string(key));
        };
        // A device itself is dialled whether or not a discovery found it; what is below it
        // must be a node of its tree.
        size_t afterDriver = path.find('\\');
        size_t afterDevice = path.find('\\', afterDriver + 1);
        bool belowDevice =
            afterDriver != std::string_view::npos && afterDevice != std::string_view::npos;
        auto findIt = [&] {
            return findBelowDevice(std::string(path), std::string(path.substr(0, afterDevice)));
        };
        std::vector<uint8_t> resolved;
        int32_t status = resolveBrowsePath(identity_.name, path, resolved, portOf);
        if (status == DTL_E_UNKNOWN_PATH && belowDevice) {
            // A label the device gave its port is known once its scan has found the node.
            if (int32_t found = findIt(); found != DTL_SUCCESS) {
                return found;
            }
            status = resolveBrowsePath(identity_.name, path, resolved, portOf);
        }
        if (status != DTL_SUCCESS) {
            return status;
        }
        if (belowDevice) {
            if (int32_t found = findIt(); found != DTL_SUCCESS) {
                return found;
            }
        }
        route = std::move(resolved);
        return DTL_SUCCESS;
    }

    std::shared_ptr<const api::PreparedRoute> prepare(
        std::span<const uint8_t> route) const override {
        return std::make_shared<api::PreparedRoute>(route);
    }

    void submit(const api::PreparedRoute& prepared, const model::Request& request,
                uint32_t timeoutMs, const api::Submission& submission) override {
        api::PendingRequest pending = submission.defer();
        if (pending.id() == 0) {
            return;  // cancelled: the library is being uninitialised
        }
        auto route = prepared.bytes();
        uint32_t timeout = std::clamp<uint32_t>(timeoutMs, 1, requestTimeoutCap_);
        // The first hop is the device to dial; the rest of the route goes on from it.
        auto first = model::parsePortSegment(route);
        std::optional<uint32_t> address;
        if (first && first->port == kEthernetPort && !first->link) {
            address = model::parseIpv4(first->address);
        }
        std::vector<uint8_t> cip;
        if (address) {
            cip = encodeRouted(request, route.subspan(first->size), timeout);
        }
        uint32_t refusal = !address      ? DTL_E_CONNECTION_FAILED
                           : cip.empty() ? DTL_E_INVALID_ARGUMENT
                                         : DTL_SUCCESS;
        // Alone in flight, a request to a session that is up goes out from here, without
        // waiting for the I/O thread to take it. With others in flight the I/O thread writes:
        // the caller's write would lengthen its time under the caller's own lock (the
        // wrapper's, which other callers and their completions wait for).
        bool alone = inFlight_->fetch_add(1, std::memory_order_relaxed) == 0;
        ReplyHandler done = [pending, inFlight = inFlight_](CipResult result) {
            inFlight->fetch_sub(1, std::memory_order_relaxed);
            pending.complete(outcomeOf(std::move(result)));
        };
        // Completions run on the I/O thread, never on the caller's.
        if (alone && refusal == DTL_SUCCESS && network_->sendNow(*address, cip, timeout, done)) {
            return;
        }
        asio::post(io_->context(), [network = network_, address, cip = std::move(cip), timeout,
                                    refusal, done = std::move(done)]() mutable {
            if (network->stopped()) {
                return;
            }
            if (refusal != DTL_SUCCESS) {
                done({refusal, {}});
                return;
            }
            network->submit(*address, std::move(cip), timeout, std::move(done));
        });
    }

    void cancelAll() override { shutdown(); }

private:
    // A callback on the I/O thread must not wait for work of that same thread.
    Clock::time_point deadlineAfter(uint32_t timeoutMs) {
        auto now = Clock::now();
        return io_->isCurrentThread() ? now : now + std::chrono::milliseconds(timeoutMs);
    }

    // As a SIM driver's path names a node of its network, a path below a device names a node
    // that the device's last scan found. Not known yet: the discovery (which scans every
    // device it finds) runs first, or once discovered a new scan of the device, so that such a
    // path also works as the first thing a process asks for. DTL_E_UNKNOWN_PATH when there is
    // no such node, DTL_E_RETRY when the scan had not ended within its bound.
    int32_t findBelowDevice(const std::string& key, const std::string& device) {
        if (stopped_) {
            return DTL_E_NOT_INITIALIZED;
        }
        if (tree_->deviceOf(key)) {
            return DTL_SUCCESS;
        }
        auto deadline = deadlineAfter(findWaitMs_);
        int32_t status = DTL_SUCCESS;
        if (!tree_->discovered()) {
            status = discoverBy(deadline);
        } else if (tree_->deviceOf(device)) {
            status = scanBy(device, deadline);
        }
        if (status != DTL_SUCCESS) {
            return status;
        }
        return tree_->deviceOf(key) ? DTL_SUCCESS : DTL_E_UNKNOWN_PATH;
    }

    // Joins the discovery running, or starts one, and waits for it until `deadline`.
    int32_t discoverBy(Clock::time_point deadline) {
        auto ticket = tree_->requestDiscovery();
        if (ticket.start) {
            asio::post(io_->context(), [network = network_] { network->discover(); });
        }
        return tree_->awaitDiscovery(ticket.round, deadline);
    }

    // The same for a scan of one device's ports.
    int32_t scanBy(const std::string& device, Clock::time_point deadline) {
        auto ticket = tree_->requestScan(device);
        if (ticket.start) {
            asio::post(io_->context(), [network = network_, device] { network->rescan(device); });
        }
        return tree_->awaitScan(device, ticket.round, deadline);
    }

    void shutdown() {
        if (stopped_.exchange(true)) {
            return;
        }
        tree_->stop();
        asio::post(io_->context(), [network = network_] { network->shutdown(); });
    }

    api::DriverIdentity identity_;
    api::NodeRecord driverNode_;
    uint32_t requestTimeoutCap_ = UINT32_MAX;
    // Before the network, so that it outlives it: the network's sockets use its io_context.
    std::shared_ptr<IoThread> io_;
    std::shared_ptr<EnipBrowse> tree_;
    std::shared_ptr<EnipNetwork> network_;
    // How long resolve() waits for a discovery or a scan.
    const uint32_t findWaitMs_;
    std::atomic<bool> stopped_{false};
    // Requests submitted and not completed, nor dropped by a shutdown.
    std::shared_ptr<std::atomic<uint32_t>> inFlight_ = std::make_shared<std::atomic<uint32_t>>(0);
};

}  // namespace

std::unique_ptr<api::Driver> makeEnipDriver(api::DriverIdentity identity, EnipDriverConfig config,
                                            std::shared_ptr<IoThread> io,
                                            std::shared_ptr<std::atomic<uint32_t>> nextOid) {
    return std::make_unique<EnipDriver>(std::move(identity), std::move(config), std::move(io),
                                        std::move(nextOid));
}

}  // namespace dtl::enip
