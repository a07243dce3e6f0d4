/*
 * Turns received bytes into an Outcome without touching a socket. Stream data is first cut into
 * one frame by nextStreamFrame, a datagram is taken whole, and both end in frame(), which checks
 * header and data before it acts on the command. RegisterSession must succeed on a connection
 * before SendRRData is accepted there, because the handle kept in the caller's Session is compared
 * with each request. The CIP part of a SendRRData goes through answerCip to the device model, and
 * the reply is wrapped again on the way back. The only state the handler changes in itself is the
 * last session handle.
 */
#include "RequestHandler.h"

#include "model/Epath.h"
#include "wire/ByteReader.h"
#include "wire/Cpf.h"
#include "wire/ListReplies.h"
#include "wire/MessageRouter.h"
#include "wire/UnconnectedSend.h"

namespace devsim {

namespace enip = dtl::enip;
namespace model = dtl::model;
namespace command = enip::command;
namespace encapStatus = enip::encapStatus;

namespace {

// The Identity object's state attribute is not modelled: ListIdentity says "operational".
constexpr uint8_t kStateOperational = 3;
// The extended status of a request that a bridge forwarded and never got an answer to.
constexpr uint16_t kUnconnectedRequestTimedOut = 0x0204;

// The reply starts as a copy of the request's header, so command, session handle and sender
// context go back as they came unless the caller changed them first.
std::vector<uint8_t> replyFrame(const enip::Header& request, uint32_t status,
                                std::span<const uint8_t> data = {}) {
    enip::Header header = request;
    header.status = status;
    return enip::encodeFrame(header, data);
}

Outcome errorOutcome(const enip::Header& request, uint32_t status) {
    return Outcome{replyFrame(request, status)};
}

bool isListCommand(uint16_t code) {
    return code == command::kListServices || code == command::kListIdentity ||
           code == command::kListInterfaces;
}

// The time-out of an Unconnected Send that goes on to another device; empty for any other
// request.
std::optional<uint32_t> routedSendTimeoutMs(const model::Request& request) {
    if (request.service != model::service::kUnconnectedSend) {
        return std::nullopt;
    }
    auto path = model::parseLogicalPath(request.path);
    // Unconnected Send is a service of instance 1 of the Connection Manager. The same service code
    // sent to another object means something else, so the path has to match too.
    if (!path || path->classId != model::classId::kConnectionManager || path->instance != 1) {
        return std::nullopt;
    }
    auto send = enip::parseUnconnectedSendData(request.data);
    // Without a route the embedded request ends at this device, and there is no forwarding that
    // could time out.
    if (!send || send->route.empty()) {
        return std::nullopt;
    }
    return enip::ticksToMs(send->ticks);
}

}  // namespace

// The device is held by reference and has to outlive the handler.
RequestHandler::RequestHandler(const model::Device& device, uint32_t address, uint16_t port)
    : device_(device), address_(address), port_(port) {}

std::optional<Outcome> RequestHandler::nextStreamFrame(std::span<const uint8_t> buffered,
                                                       size_t& consumed, Session& session) {
    switch (enip::nextFrame(buffered, consumed)) {
        case enip::FrameState::Incomplete:
            return std::nullopt;
        case enip::FrameState::Oversized: {
            // After a bad length the start of the next frame is unknown, so nothing left in the
            // buffer can be used.
            consumed = buffered.size();
            Outcome outcome =
                errorOutcome(*enip::parseHeader(buffered), encapStatus::kInvalidLength);
            outcome.close = true;
            return outcome;
        }
        case enip::FrameState::Complete:
            break;
    }
    return frame(buffered.first(consumed), Transport::Tcp, false, session);
}

Outcome RequestHandler::datagram(std::span<const uint8_t> bytes, bool broadcast) {
    // A datagram belongs to no connection. It gets a throwaway session, which stays unused because
    // frame() refuses the session commands over UDP.
    Session none;
    return frame(bytes, Transport::Udp, broadcast, none);
}

Outcome RequestHandler::frame(std::span<const uint8_t> bytes, Transport transport, bool broadcast,
                              Session& session) {
    auto header = enip::parseHeader(bytes);
    if (!header) {
        return {};
    }
    auto request = enip::parseFrame(bytes);
    if (broadcast && (!request || !isListCommand(header->command))) {
        // Only discovery is answered to a broadcast: anything else would be a reply storm.
        return {};
    }
    if (!request) {
        // The header was readable even though the frame was not, so the error can still carry the
        // sender's own context.
        return errorOutcome(*header, encapStatus::kInvalidLength);
    }
    bool tcp = transport == Transport::Tcp;
    // A NOP gets no reply over TCP, whatever its options say, hence the place before the options
    // check. Over UDP it goes on to the invalid command error.
    if (header->command == command::kNop && tcp) {
        return {};
    }
    if (header->options != 0) {
        return errorOutcome(*header, encapStatus::kIncorrectData);
    }
    switch (header->command) {
        case command::kListServices:
            return Outcome{
                replyFrame(*header, encapStatus::kSuccess, enip::encodeListServicesReply())};
        case command::kListInterfaces:
            return Outcome{
                replyFrame(*header, encapStatus::kSuccess, enip::encodeListInterfacesReply())};
        case command::kListIdentity: {
            Outcome outcome{replyFrame(*header, encapStatus::kSuccess, listIdentity())};
            // Many devices answer the same broadcast, so the reply is spread over a delay whose
            // maximum comes from the sender context. A request to one device is answered without
            // it.
            if (broadcast) {
                outcome.randomDelayMaxMs = enip::maxReplyDelayMs(header->context);
            }
            return outcome;
        }
        case command::kRegisterSession:
            if (tcp) {
                return registerSession(*request, session);
            }
            break;
        case command::kUnRegisterSession:
            if (tcp) {
                Outcome outcome;
                outcome.close = true;
                return outcome;
            }
            break;
        case command::kSendRRData:
            if (tcp) {
                return sendRRData(*request, session);
            }
            break;
        default:
            break;
    }
    // Reached by unknown commands and also by the session commands when they come over UDP, where
    // no connection exists to hold a session.
    return errorOutcome(*header, encapStatus::kInvalidCommand);
}

Outcome RequestHandler::registerSession(const enip::Frame& request, Session& session) {
    // The default values are what this device accepts. They also go back in a refusal, so the
    // client learns which version to ask for.
    const enip::RegisterSessionData supported;
    auto data = enip::parseRegisterSession(request.data);
    if (!data) {
        return errorOutcome(request.header, encapStatus::kIncorrectData);
    }
    enip::Header header = request.header;
    if (session.handle != 0) {
        // One session per connection: a second registration keeps the first.
        header.session = session.handle;
        return errorOutcome(header, encapStatus::kInvalidCommand);
    }
    // A simulated refusal looks like a version mismatch but closes the connection as well. After a
    // real mismatch the connection stays open and the client may register again.
    bool refused = device_.faults.refuseSession;
    if (refused || data->version != supported.version || data->options != supported.options) {
        header.session = 0;
        Outcome outcome{replyFrame(header, encapStatus::kUnsupportedRevision,
                                   enip::encodeRegisterSession(supported))};
        outcome.close = refused;
        return outcome;
    }
    // Handle 0 stands for "no session", so the counter skips it when it wraps: after 0xFFFFFFFF
    // comes 1. The counter is shared by all connections of this handler, which keeps their handles
    // apart.
    if (++lastSession_ == 0) {
        ++lastSession_;
    }
    session.handle = lastSession_;
    header.session = session.handle;
    return Outcome{replyFrame(header, encapStatus::kSuccess, request.data)};
}

Outcome RequestHandler::sendRRData(const enip::Frame& request, const Session& session) {
    // The test for 0 comes first because a client that never registered could otherwise send
    // handle 0 and match the empty session.
    if (session.handle == 0 || request.header.session != session.handle) {
        return errorOutcome(request.header, encapStatus::kInvalidSessionHandle);
    }
    auto rr = enip::parseRRData(request.data);
    if (!rr || rr->cip.empty()) {
        return errorOutcome(request.header, encapStatus::kIncorrectData);
    }
    Outcome outcome;
    // Set before the answer is known, so that a request the device leaves unanswered still counts
    // as one that reached it.
    outcome.cipMessage = true;
    auto reply = answerCip(rr->cip, outcome.delayMs);
    if (!reply) {
        return outcome;
    }
    enip::Header header = request.header;
    // Only the reply's copy of the handle is off by one. The session keeps its own, so the
    // client's next request with the right handle is still accepted.
    if (device_.faults.wrongSessionHandle) {
        ++header.session;
    }
    auto cip = enip::encodeReply(*reply);
    // Either encoding step may come back empty. The client then gets an encapsulation error
    // without data instead of a CIP reply.
    auto data = cip.empty() ? cip : enip::encodeRRData(cip);
    outcome.reply = data.empty() ? replyFrame(header, encapStatus::kInsufficientMemory)
                                 : replyFrame(header, encapStatus::kSuccess, data);
    return outcome;
}

std::optional<model::Reply> RequestHandler::answerCip(std::span<const uint8_t> cip,
                                                      uint32_t& delayMs) const {
    auto request = enip::parseRequest(cip);
    if (!request) {
        // The request could not be parsed, so the service code for the error reply is taken
        // straight from the first byte. sendRRData has already turned away an empty message.
        enip::ByteReader in(cip);
        return model::errorReply(in.u8(), model::status::kPathSegmentError);
    }
    model::Answer answer = device_.answer(*request);
    if (!answer.timing.noReply) {
        delayMs = answer.timing.delayMs;
        return std::move(answer.reply);
    }
    // Something behind this device does not answer: as a real bridge, the device reports the
    // time-out of the forwarded request once the Unconnected Send's own time-out has passed.
    // A device that itself never answers says nothing.
    auto timeoutMs = routedSendTimeoutMs(*request);
    if (!timeoutMs || device_.behaviour.timing.noReply) {
        return std::nullopt;
    }
    delayMs = *timeoutMs;
    return enip::routingFailure(model::status::kConnectionFailure, {kUnconnectedRequestTimedOut},
                                0);
}

std::vector<uint8_t> RequestHandler::listIdentity() const {
    // Discovery shows the first identity only. front() does not check, so the device must have at
    // least one.
    const model::Identity& id = device_.identities.front();
    enip::IdentityItem item;
    item.address = address_;
    item.port = port_;
    item.vendorId = id.vendorId;
    item.deviceType = id.deviceType;
    item.productCode = id.productCode;
    item.revisionMajor = id.revision.major;
    item.revisionMinor = id.revision.minor;
    item.status = id.status;
    item.serialNumber = id.serialNumber;
    item.productName = id.productName;
    item.state = kStateOperational;
    return enip::encodeListIdentityReply(item);
}

}  // namespace devsim
