// A device's Message Router and its routing of Unconnected Send.
#include <algorithm>

#include "model/Epath.h"
#include "model/Network.h"
#include "model/Objects.h"
#include "wire/UnconnectedSend.h"

namespace dtl::model {
namespace {

// A routing failure as the Connection Manager reports it: the remaining route size in
// words follows the status (and a reserved byte).
void routeFailure(Answer& out, uint8_t generalStatus, uint16_t extended,
                  std::span<const uint8_t> remaining, Timing timing) {
    // Half words round up: 5 bytes left give (5 + 1) / 2 = 3 words. The count goes out in one
    // byte, which holds routes of up to 510 bytes.
    auto words = static_cast<uint8_t>((remaining.size() + 1) / 2);
    setReply(out.reply, service::kUnconnectedSend, generalStatus, {&extended, 1});
    out.reply.data.assign({words, 0});
    out.timing = timing;
}

// The first matching rule wins, so order in the list matters. The path is compared byte for byte,
// length included: a rule written with 8-bit segments does not match the same object addressed
// with 16-bit ones.
const RequestRule* findRule(const std::vector<RequestRule>& rules, const Request& request) {
    auto found = std::find_if(rules.begin(), rules.end(), [&](const RequestRule& rule) {
        return rule.service == request.service &&
               std::equal(rule.path.begin(), rule.path.end(), request.path.begin(),
                          request.path.end());
    });
    return found == rules.end() ? nullptr : &*found;
}

}  // namespace

// Slots exist on a backplane only. A one-byte link address used on another kind of link therefore
// finds nothing, which forward reports as an invalid link address.
const Member* Link::findSlot(uint8_t slot) const {
    if (kind != Kind::Backplane) {
        return nullptr;
    }
    auto found = std::find_if(members.begin(), members.end(),
                              [&](const Member& m) { return m.slot == slot; });
    return found == members.end() ? nullptr : &*found;
}

// byAddress holds positions in members, so changing the order of members without rebuilding it
// would return the wrong device.
const Member* Link::findAddress(const std::string& address) const {
    auto found = byAddress.find(address);
    return found == byAddress.end() ? nullptr : &members[found->second];
}

// The null test must come first, as the link's kind is read right after it.
uint16_t Port::type() const {
    if (link == nullptr) {
        return portType::kNotConfigured;
    }
    return link->kind == Link::Kind::Backplane ? portType::kBackplane : portType::kEthernetIp;
}

const Port* Device::findPort(uint8_t number) const {
    auto found =
        std::find_if(ports.begin(), ports.end(), [&](const Port& p) { return p.number == number; });
    return found == ports.end() ? nullptr : &*found;
}

// Incoming ports do not count: a device whose only linked port is incoming refuses Unconnected
// Send.
bool Device::routes() const {
    return std::any_of(ports.begin(), ports.end(),
                       [](const Port& p) { return !p.incoming && p.link != nullptr; });
}

Answer Device::answer(const Request& request) const {
    Answer out;
    answer(request, out);
    return out;
}

// A matching rule's behaviour replaces the device's own as a whole. A configured error comes
// before a configured reply, and both come before the path is parsed, so a rule can answer a path
// that parseLogicalPath would refuse.
void Device::answer(const Request& request, Answer& out) const {
    const RequestRule* rule = findRule(requests, request);
    const Behaviour& how = rule != nullptr ? rule->behaviour : behaviour;
    out.timing = how.timing;
    if (how.error) {
        setReply(out.reply, request.service, how.error->generalStatus, how.error->extendedStatus);
        return;
    }
    if (rule != nullptr && rule->reply) {
        setReply(out.reply, request.service, status::kSuccess);
        out.reply.data.assign(rule->reply->begin(), rule->reply->end());
        return;
    }
    auto path = parseLogicalPath(request.path);
    if (!path) {
        setReply(out.reply, request.service, status::kPathSegmentError);
        return;
    }
    if (path->classId != classId::kConnectionManager) {
        answerObject(*this, request, *path, out.reply);
        return;
    }
    // The Connection Manager has instance 1 alone; other instances are unknown destinations.
    if (path->instance != 1) {
        setReply(out.reply, request.service, status::kPathDestinationUnknown);
        return;
    }
    if (request.service != service::kUnconnectedSend || !routes()) {
        setReply(out.reply, request.service, status::kServiceNotSupported);
        return;
    }
    auto send = enip::parseUnconnectedSendData(request.data);
    if (!send) {
        setReply(out.reply, request.service, status::kNotEnoughData);
        return;
    }
    // forward sets the timing afresh, so the value stored at the top of this method is lost here.
    // The device's own timing comes back in through forward, and the rule's has to be added after
    // the call.
    forward(send->route, send->embedded, out);
    // A rule for the Unconnected Send itself holds for what it carries, wherever it goes.
    if (rule != nullptr) {
        out.timing += rule->behaviour.timing;
    }
}

Answer Device::forward(std::span<const uint8_t> path, const Request& request) const {
    Answer out;
    forward(path, request, out);
    return out;
}

// Works by recursion: a hop takes one port segment off the front and hands the rest to the next
// device, and the device that gets an empty path answers. With the route 01 03 02 00, this device
// uses 01 03, the next uses 02 00 and the third answers. A segment takes at least two bytes, so
// even a route that circles ends.
void Device::forward(std::span<const uint8_t> path, const Request& request, Answer& out) const {
    if (path.empty()) {
        answer(request, out);
        return;
    }
    const Timing& own = behaviour.timing;
    // This failure and those below reply with the Unconnected Send service, not the embedded
    // request's, because it is the carrying that failed.
    if (!routes()) {
        setReply(out.reply, service::kUnconnectedSend, status::kServiceNotSupported);
        out.timing = own;
        return;
    }
    auto segment = parsePortSegment(path);
    if (!segment) {
        // The path passed on still includes the segment that failed: with 4 bytes left here, the
        // remaining size is 2 words.
        routeFailure(out, status::kConnectionFailure, extended::kInvalidSegment, path, own);
        return;
    }
    const Port* port = findPort(segment->port);
    if (port == nullptr || port->link == nullptr) {
        routeFailure(out, status::kConnectionFailure, extended::kPortNotAvailable, path, own);
        return;
    }
    // parsePortSegment fills either the one-byte link or the address text, never both, so the
    // presence of link decides the lookup.
    const Member* next = segment->link ? port->link->findSlot(*segment->link)
                                       : port->link->findAddress(segment->address);
    if (next == nullptr) {
        routeFailure(out, status::kConnectionFailure, extended::kLinkAddressNotValid, path, own);
        return;
    }
    if (next->device == this) {
        routeFailure(out, status::kConnectionFailure, extended::kLinkAddressToSelf, path, own);
        return;
    }
    next->device->forward(path.subspan(segment->size), request, out);
    // Added after the call, because the device that ends the route assigns the timing and would
    // wipe out anything added earlier. The total covers the hops passed plus the device that
    // answered or failed.
    out.timing += own;
}

// The first segment must use the originator's port and carry an address text; a one-byte link is
// refused. segmentBytes is written on success only.
const Device* Network::entry(std::span<const uint8_t> route, size_t& segmentBytes) const {
    auto first = parsePortSegment(route);
    if (!first || first->port != kOriginatorPort || first->link) {
        return nullptr;
    }
    const Member* device = root->findAddress(first->address);
    if (device == nullptr) {
        return nullptr;
    }
    segmentBytes = first->size;
    return device->device;
}

// Empty means that no device stands at the route's first address, which a caller can tell apart
// from an error reply sent by a device.
std::optional<Answer> Network::deliver(std::span<const uint8_t> route,
                                       const Request& request) const {
    size_t first = 0;
    const Device* device = entry(route, first);
    if (device == nullptr) {
        return std::nullopt;
    }
    return device->forward(route.subspan(first), request);
}

}  // namespace dtl::model
