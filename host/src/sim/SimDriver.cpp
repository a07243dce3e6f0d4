/*
 * Serves a simulated network. Browse calls look a path up in the tree, then wait out the node's
 * scan; sends go through a prepared route to its entry device, whose answer completes at once or
 * is queued. admit() is a separate gate for scripted restarts, and no other method tests its flag.
 * Script progress is shared and outlasts the driver, while scan ends and the stop signal belong to
 * this instance and are never reset.
 */
#include "sim/SimDriver.h"

#include <algorithm>
#include <string>

#include "api/Diagnostics.h"
#include "dtl/dtl.h"

namespace dtl::sim {
namespace {

// A route with the device of the root network that its first segment picks.
class SimRoute final : public api::PreparedRoute {
public:
    SimRoute(std::span<const uint8_t> route, const model::Network& network)
        : PreparedRoute(route), entry_(network.entry(bytes(), entryBytes_)) {}

    const model::Device* entry() const { return entry_; }  // null: no such device
    std::span<const uint8_t> beyondEntry() const { return bytes().subspan(entryBytes_); }

private:
    // Must stay declared before entry_: members are initialised in declaration order, so otherwise
    // this 0 would overwrite the count that network.entry() leaves here.
    size_t entryBytes_ = 0;
    const model::Device* entry_;
};

}  // namespace

// The tree is built from the members, since the parameters have been moved from by then; identity_
// and network_ must therefore stay declared before tree_. The key joins driver name and source, so
// two drivers on one network file keep separate progress.
SimDriver::SimDriver(api::DriverIdentity identity, std::shared_ptr<const model::Network> network,
                     const std::string& networkSource, ScriptProgress& progress,
                     std::atomic<uint32_t>& nextOid)
    : identity_(std::move(identity)),
      network_(std::move(network)),
      tree_(*network_, identity_, identity_.name + "|" + networkSource, progress, nextOid),
      replies_(std::make_unique<ReplyQueue>()) {
    if (network_->restart) {
        restart_ = progress.restart(identity_.name + "|" + networkSource);
    }
}

SimDriver::~SimDriver() {
    cancelAll();
}

bool SimDriver::admit() {
    if (restarted_.load()) {
        return false;
    }
    if (!restart_) {
        return true;
    }
    const auto& script = *network_->restart;
    // With afterCalls 3, calls 1 to 3 pass and the 4th restarts the driver. A repeating script
    // counts afresh in each instance; a single one counts across instances, and exchange() lets
    // just one of several racing calls fire it.
    bool restarts = script.repeat
                        ? ++callsThisSession_ > script.afterCalls
                        : !restart_->fired.load() && ++restart_->calls > script.afterCalls &&
                              !restart_->fired.exchange(true);
    if (restarts && !restarted_.exchange(true)) {
        api::diagnose("driver " + identity_.name + " restarted, as its network scripts after " +
                      std::to_string(script.afterCalls) +
                      " calls: it answers 19 until the next initialisation");
    }
    return !restarted_.load();
}

int32_t SimDriver::scriptedStatus(const BrowseNode& node) const {
    if (!node.statusAt) {
        return DTL_SUCCESS;
    }
    const auto& statuses = node.script->childrenStatuses;
    uint32_t at = node.statusAt->load();
    // Claims one position per call, so concurrent callers never get the same entry. A failed
    // exchange reloads `at`, and the position stops at the list's end, after which the answer is
    // DTL_SUCCESS.
    while (at < statuses.size() && !node.statusAt->compare_exchange_weak(at, at + 1)) {
    }
    return at < statuses.size() ? statuses[at] : DTL_SUCCESS;
}

int32_t SimDriver::awaitScan(uint32_t node, Clock::time_point deadline) {
    uint32_t scanMs = tree_.node(node).script->scanMs;
    if (scanMs == 0) {
        return DTL_SUCCESS;
    }
    Clock::time_point end;
    {
        std::lock_guard hold(scanMutex_);
        // The first call to ask starts the scan; later ones keep its end. With scanMs 500, a
        // browse allowed 200 ms gets DTL_E_RETRY, and one made at 300 ms with 300 ms to spend
        // succeeds at 500. The lock is dropped before the wait so that other nodes are not held
        // up.
        end = scanEnds_.try_emplace(node, Clock::now() + std::chrono::milliseconds(scanMs))
                  .first->second;
    }
    if (!stop_.waitUntil(std::min(end, deadline))) {
        return DTL_E_NOT_INITIALIZED;
    }
    return Clock::now() >= end ? DTL_SUCCESS : DTL_E_RETRY;
}

int32_t SimDriver::children(std::string_view path, bool browse, uint32_t timeoutMs,
                            std::vector<api::NodeRecord>& children) {
    auto node = tree_.find(path);
    if (!node) {
        return DTL_E_UNKNOWN_PATH;
    }
    if (int32_t status = scriptedStatus(tree_.node(*node)); status != DTL_SUCCESS) {
        return status;
    }
    auto now = Clock::now();
    // Without `browse` the deadline is already reached, so the call starts or checks the scan but
    // does not wait for it.
    int32_t status = awaitScan(*node, browse ? now + std::chrono::milliseconds(timeoutMs) : now);
    if (status == DTL_SUCCESS) {
        for (uint32_t child : tree_.node(*node).children) {
            children.push_back(tree_.node(child));
        }
    }
    return status;
}

// Depth first, with one deadline for the whole walk. A child is counted before its own scan is
// awaited, so `found` includes nodes whose scan did not finish. Siblings are still visited after a
// failure and the first failure is returned; only a stop ends the walk early.
int32_t SimDriver::exploreBelow(uint32_t node, Clock::time_point deadline, uint32_t& found) {
    if (int32_t status = awaitScan(node, deadline); status != DTL_SUCCESS) {
        return status;
    }
    int32_t result = DTL_SUCCESS;
    for (uint32_t child : tree_.node(node).children) {
        ++found;
        int32_t status = exploreBelow(child, deadline, found);
        if (status == DTL_E_NOT_INITIALIZED) {
            return status;
        }
        result = result == DTL_SUCCESS ? status : result;
    }
    return result;
}

int32_t SimDriver::explore(std::string_view path, uint32_t timeoutMs, uint32_t& found) {
    found = 0;
    auto node = tree_.find(path);
    if (!node) {
        return DTL_E_UNKNOWN_PATH;
    }
    return exploreBelow(*node, Clock::now() + std::chrono::milliseconds(timeoutMs), found);
}

int32_t SimDriver::resolve(std::string_view path, std::vector<uint8_t>& route) {
    auto node = tree_.find(path);
    if (!node) {
        return DTL_E_UNKNOWN_PATH;
    }
    const model::Device* device = tree_.node(*node).device;
    // A node without a device still resolves, to an empty route.
    route = device != nullptr ? device->route : std::vector<uint8_t>{};
    return DTL_SUCCESS;
}

std::shared_ptr<const api::PreparedRoute> SimDriver::prepare(std::span<const uint8_t> route) const {
    return std::make_shared<SimRoute>(route, *network_);
}

void SimDriver::submit(const api::PreparedRoute& route, const model::Request& request,
                       uint32_t timeoutMs, const api::Submission& submission) {
    const auto& sim = static_cast<const SimRoute&>(route);  // prepared by this driver
    if (sim.entry() == nullptr) {
        submission.answerNow(DTL_E_CONNECTION_FAILED, {}, {});
        return;
    }
    // Answers are built in buffers kept per thread, so that a request allocates nothing. Taken
    // out for the call: a completion function that sends again gets buffers of its own.
    thread_local model::Answer spare;
    model::Answer answer = std::move(spare);
    sim.entry()->forward(sim.beyondEntry(), request, answer);
    const auto& timing = answer.timing;
    const auto& cip = answer.reply;
    // With a time-out of 200 ms, a reply due after 300 ms becomes DTL_E_TIMEOUT at 200, but one
    // marked late is still delivered at 300. A delay of exactly 200 counts as in time.
    if (timing.noReply || (!timing.late && timing.delayMs > timeoutMs)) {
        // A device that does not answer in time costs the requester its whole time-out.
        replies_->submit(Clock::now() + std::chrono::milliseconds(timeoutMs), submission.defer(),
                         {DTL_E_TIMEOUT, {}, {}});
    } else {
        uint32_t status = cip.generalStatus == 0 ? DTL_SUCCESS : DTL_E_CIP_BASE | cip.generalStatus;
        if (timing.delayMs == 0) {
            submission.answerNow(status, cip.data, cip.additionalStatus);
        } else {
            replies_->submit(Clock::now() + std::chrono::milliseconds(timing.delayMs),
                             submission.defer(), {status, cip.data, cip.additionalStatus});
        }
    }
    // Comes last because `cip` refers into `answer` until the reply has been handed over.
    spare = std::move(answer);
}

// Wakes calls waiting for a scan, then stops the replies. The destructor calls it too, so it can
// run twice on one driver.
void SimDriver::cancelAll() {
    stop_.stop();
    replies_->stop();
}

}  // namespace dtl::sim
