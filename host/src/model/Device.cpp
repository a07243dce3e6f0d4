// A device's Message Router and its routing of Unconnected Send.
#include <algorithm>

#include "enip/UnconnectedSend.h"
#include "model/Epath.h"
#include "model/Network.h"
#include "model/Objects.h"

namespace dtl::model {
namespace {

// A routing failure as the Connection Manager reports it: the remaining route size in
// words follows the status (and a reserved byte).
Answer routeFailure(uint8_t generalStatus, std::vector<uint16_t> extended,
                    std::span<const uint8_t> remaining, Timing timing) {
    auto words = static_cast<uint8_t>((remaining.size() + 1) / 2);
    return {enip::routingFailure(generalStatus, std::move(extended), words), timing};
}

const RequestRule* findRule(const std::vector<RequestRule>& rules, const Request& request) {
    auto found = std::find_if(rules.begin(), rules.end(), [&](const RequestRule& rule) {
        return rule.service == request.service &&
               std::equal(rule.path.begin(), rule.path.end(), request.path.begin(),
                          request.path.end());
    });
    return found == rules.end() ? nullptr : &*found;
}

}  // namespace

const Member* Link::findSlot(uint8_t slot) const {
    if (kind != Kind::Backplane) {
        return nullptr;
    }
    auto found = std::find_if(members.begin(), members.end(),
                              [&](const Member& m) { return m.slot == slot; });
    return found == members.end() ? nullptr : &*found;
}

const Member* Link::findAddress(const std::string& address) const {
    auto found = byAddress.find(address);
    return found == byAddress.end() ? nullptr : &members[found->second];
}

const Port* Device::findPort(uint8_t number) const {
    auto found =
        std::find_if(ports.begin(), ports.end(), [&](const Port& p) { return p.number == number; });
    return found == ports.end() ? nullptr : &*found;
}

bool Device::routes() const {
    return std::any_of(ports.begin(), ports.end(),
                       [](const Port& p) { return !p.incoming && p.link != nullptr; });
}

Answer Device::answer(const Request& request) const {
    const RequestRule* rule = findRule(requests, request);
    const Behaviour& how = rule != nullptr ? rule->behaviour : behaviour;
    if (how.error) {
        return {errorReply(request.service, how.error->generalStatus, how.error->extendedStatus),
                how.timing};
    }
    auto path = parseLogicalPath(request.path);
    if (!path) {
        return {errorReply(request.service, status::kPathSegmentError), how.timing};
    }
    if (path->classId != classId::kConnectionManager) {
        return {answerObject(*this, request, *path), how.timing};
    }
    if (path->instance != 1) {
        return {errorReply(request.service, status::kPathDestinationUnknown), how.timing};
    }
    if (request.service != service::kUnconnectedSend || !routes()) {
        return {errorReply(request.service, status::kServiceNotSupported), how.timing};
    }
    auto send = enip::parseUnconnectedSendData(request.data);
    if (!send) {
        return {errorReply(request.service, status::kNotEnoughData), how.timing};
    }
    return forward(send->route, send->embedded);
}

Answer Device::forward(std::span<const uint8_t> path, const Request& request) const {
    if (path.empty()) {
        return answer(request);
    }
    const Timing& own = behaviour.timing;
    if (!routes()) {
        return {errorReply(service::kUnconnectedSend, status::kServiceNotSupported), own};
    }
    auto segment = parsePortSegment(path);
    if (!segment) {
        return routeFailure(status::kConnectionFailure, {extended::kInvalidSegment}, path, own);
    }
    const Port* port = findPort(segment->port);
    if (port == nullptr || port->link == nullptr) {
        return routeFailure(status::kConnectionFailure, {extended::kPortNotAvailable}, path, own);
    }
    const Member* next = segment->link ? port->link->findSlot(*segment->link)
                                       : port->link->findAddress(segment->address);
    if (next == nullptr) {
        return routeFailure(status::kConnectionFailure, {extended::kLinkAddressNotValid}, path,
                            own);
    }
    if (next->device == this) {
        return routeFailure(status::kConnectionFailure, {extended::kLinkAddressToSelf}, path, own);
    }
    Answer answer = next->device->forward(path.subspan(segment->size), request);
    answer.timing += own;
    return answer;
}

std::optional<Answer> Network::deliver(std::span<const uint8_t> route,
                                       const Request& request) const {
    auto first = parsePortSegment(route);
    if (!first || first->port != kOriginatorPort || first->link) {
        return std::nullopt;
    }
    const Member* device = root->findAddress(first->address);
    if (device == nullptr) {
        return std::nullopt;
    }
    return device->device->forward(route.subspan(first->size), request);
}

}  // namespace dtl::model
