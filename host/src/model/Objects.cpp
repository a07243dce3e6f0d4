/*
 * Turns one parsed request into the reply of one of the device's objects. answerObject picks the
 * object by class ID; serveObject, or servePort for the Port object, then picks the class level
 * for instance 0 or a numbered instance. Both end in serve, which checks the service, the request
 * data and the path before a put function appends attribute values to the reply. The device is
 * only read and the results go only into the caller's reply, so nothing is remembered from one
 * request to the next.
 */
#include "model/Objects.h"

#include <algorithm>
#include <span>

#include "model/Bytes.h"

namespace dtl::model {
namespace {

// Each object is described by the attribute IDs that Get_Attributes_All returns, in order,
// and an encoder that appends one attribute's value to the reply (false, writing nothing,
// when the instance lacks it). Values are encoded straight into the reply, so that a reply
// into a buffer that has grown before allocates nothing.
using Out = std::vector<uint8_t>;

// The checks run in a fixed order and the first that fails decides the status: service, then
// request data, then path. `put` is called only after all three have passed.
template <typename Put>
void serve(const Request& request, const LogicalPath& path, std::span<const uint16_t> all, Put put,
           Reply& out) {
    // Starts from success, so that each check below only has to overwrite the status before it
    // returns.
    setReply(out, request.service, status::kSuccess);
    if (request.service != service::kGetAttributesAll &&
        request.service != service::kGetAttributeSingle) {
        out.generalStatus = status::kServiceNotSupported;
        return;
    }
    // Neither of the two services takes request data, so a single byte is already too much.
    if (!request.data.empty()) {
        out.generalStatus = status::kTooMuchData;
        return;
    }
    bool single = request.service == service::kGetAttributeSingle;
    // The path must name an attribute exactly when the service reads a single one.
    // Get_Attribute_Single without an attribute and Get_Attributes_All with one both make the two
    // sides differ and are refused.
    if (single != path.attribute.has_value()) {
        out.generalStatus = status::kPathSegmentError;
        return;
    }
    // The result of `put` is ignored here, so a listed attribute that the instance lacks is left
    // out without an error: a port with no node address ends its reply after attribute 4. Asking
    // for that same attribute alone takes the other branch and fails.
    if (!single) {
        for (uint16_t id : all) {
            put(id, out.data);
        }
    } else if (!put(*path.attribute, out.data)) {
        out.generalStatus = status::kAttributeNotSupported;
    }
}

// Class attributes common to every object: revision, max instance, number of instances,
// max class attribute ID, max instance attribute ID.
struct ClassLevel {
    uint16_t revision = 0;
    // Filled in by serveObject from the number of instances it is given; answerObject passes 0.
    uint16_t instances = 0;
    uint16_t maxInstanceAttribute = 0;
};
// Must list only IDs that putClassAttribute answers, since serve would drop another one silently.
constexpr uint16_t kClassAll[] = {1, 2, 3, 6, 7};

// Returns false for an unknown ID with nothing written, which serve turns into "attribute not
// supported" when that one attribute was asked for.
bool putClassAttribute(const ClassLevel& c, uint16_t attribute, Out& out) {
    switch (attribute) {
        case 1:
            putU16(out, c.revision);
            return true;
        // Instances are numbered from 1 without gaps, so the highest instance and the number of
        // instances are the same value.
        case 2:
        case 3:
            putU16(out, c.instances);
            return true;
        // The highest class attribute is 7, the case below; this number has to follow if a higher
        // one is added.
        case 6:
            putU16(out, 7);
            return true;
        case 7:
            putU16(out, c.maxInstanceAttribute);
            return true;
        default:
            return false;
    }
}

// The optional attributes 100 to 102 are not listed, so Get_Attributes_All has the same seven for
// each identity and the optional ones can only be read singly.
constexpr uint16_t kIdentityAll[] = {1, 2, 3, 4, 5, 6, 7};

bool putIdentityAttribute(const Identity& id, uint16_t attribute, Out& out) {
    switch (attribute) {
        case 1:
            putU16(out, id.vendorId);
            return true;
        case 2:
            putU16(out, id.deviceType);
            return true;
        case 3:
            putU16(out, id.productCode);
            return true;
        case 4:
            putU8(out, id.revision.major);
            putU8(out, id.revision.minor);
            return true;
        case 5:
            putU16(out, id.status);
            return true;
        case 6:
            putU32(out, id.serialNumber);
            return true;
        case 7:
            putShortString(out, id.productName);
            return true;
        // For the optional attributes, presence decides both whether bytes are written and what is
        // returned, so false goes with an untouched reply.
        case 100:
            if (id.indication) {
                putU32(out, *id.indication);
            }
            return id.indication.has_value();
        case 101:
            if (id.hardwareRevision) {
                putU8(out, id.hardwareRevision->major);
                putU8(out, id.hardwareRevision->minor);
            }
            return id.hardwareRevision.has_value();
        case 102:
            if (id.subMinorRevision) {
                putU32(out, *id.subMinorRevision);
            }
            return id.subMinorRevision.has_value();
        default:
            return false;
    }
}

// Finds the highest attribute ID that at least one identity instance has, for class attribute 7.
// Attributes 1 to 7 are there in each instance, so 7 is the floor. The optional ones are tested
// from the highest down, because only the highest of an instance counts. Two identities, one with
// attribute 102 and one with only 100, give 102 in either order, since the maximum never shrinks.
uint16_t maxIdentityAttribute(std::span<const Identity> identities) {
    uint16_t max = 7;
    for (const auto& id : identities) {
        max = id.subMinorRevision   ? std::max<uint16_t>(max, 102)
              : id.hardwareRevision ? std::max<uint16_t>(max, 101)
              : id.indication       ? std::max<uint16_t>(max, 100)
                                    : max;
    }
    return max;
}

constexpr uint16_t kEthernetLinkAll[] = {1, 2, 3};

bool putEthernetLinkAttribute(const EthernetLink& link, uint16_t attribute, Out& out) {
    switch (attribute) {
        case 1:
            putU32(out, link.speedMbps);
            return true;
        case 2:
            putU32(out, link.flags);
            return true;
        // The six bytes go out in array order with no length in front.
        case 3:
            out.insert(out.end(), link.mac.begin(), link.mac.end());
            return true;
        default:
            return false;
    }
}

constexpr uint16_t kTcpIpAll[] = {1, 2, 3, 4, 5, 6};

bool putTcpIpAttribute(const TcpIpInterface& t, uint16_t attribute, Out& out) {
    switch (attribute) {
        case 1:
            putU32(out, t.status);
            return true;
        case 2:
            putU32(out, t.configCapability);
            return true;
        case 3:
            putU32(out, t.configControl);
            return true;
        // The first two bytes are the path length, low byte first, and the other four are the path
        // itself: class 0xF6, instance 1. The value is the same for each interface instance.
        case 4:
            // Physical link object: a path of two words to Ethernet Link instance 1.
            for (uint8_t b : {uint8_t{0x02}, uint8_t{0x00}, uint8_t{0x20}, uint8_t{0xF6},
                              uint8_t{0x24}, uint8_t{0x01}}) {
                putU8(out, b);
            }
            return true;
        // The five addresses take four bytes each, so the domain name starts 20 bytes into the
        // value.
        case 5:
            for (uint32_t address : {t.ip, t.mask, t.gateway, t.nameServer, t.nameServer2}) {
                putU32(out, address);
            }
            putPaddedString(out, t.domainName);
            return true;
        case 6:
            putPaddedString(out, t.hostName);
            return true;
        default:
            return false;
    }
}

// The Port object: one instance per port, the incoming one first, so that the entry port
// (where every request to the device comes in) is instance 1.
constexpr uint16_t kPortRevision = 2;
// Attributes 8 and 9 exist only for this object, which is why it has its own class list and does
// not go through ClassLevel.
constexpr uint16_t kPortClassAll[] = {1, 2, 3, 6, 7, 8, 9};
// The node address, the one attribute here that a port can lack, stands last, so leaving it out
// shifts no other value.
constexpr uint16_t kPortAll[] = {1, 2, 3, 4, 7};
constexpr uint16_t kEntryPortInstance = 1;

bool putPortClassAttribute(std::span<const Port> ports, uint16_t attribute, Out& out) {
    switch (attribute) {
        case 1:
            putU16(out, kPortRevision);
            return true;
        case 2:
        case 3:
            putU16(out, static_cast<uint16_t>(ports.size()));
            return true;
        case 6:
            putU16(out, 9);
            return true;
        // 7 is the node address, the highest attribute that putPortAttribute answers.
        case 7:
            putU16(out, 7);
            return true;
        case 8:
            putU16(out, kEntryPortInstance);
            return true;
        // One pair of type and number per port, in instance order. A backplane port numbered 1
        // followed by an EtherNet/IP port numbered 2 gives the values 1, 1, 4, 2.
        case 9:
            for (const auto& port : ports) {
                putU16(out, port.type());
                putU16(out, port.number);
            }
            return true;
        default:
            return false;
    }
}

bool putPortAttribute(const Port& port, uint16_t attribute, Out& out) {
    switch (attribute) {
        case 1:
            putU16(out, port.type());
            return true;
        case 2:
            putU16(out, port.number);
            return true;
        case 3:
            // Link object: the port's TCP/IP Interface instance, or no path.
            if (port.tcpIpInstance == 0) {
                putU16(out, 0);
                return true;
            }
            // The length counts 16-bit words, and the four bytes below make two. Instance 1 gives
            // the path 20 F5 24 01. The instance has one byte in this segment, so it must not
            // exceed 255.
            putU16(out, 2);
            for (uint8_t b : {uint8_t{0x20}, uint8_t{0xF5}, uint8_t{0x24},
                              static_cast<uint8_t>(port.tcpIpInstance)}) {
                putU8(out, b);
            }
            return true;
        case 4:
            putShortString(out, port.label);
            return true;
        // Inserting an empty address adds nothing, so false still means that the reply was not
        // touched.
        case 7:
            out.insert(out.end(), port.nodeAddress.begin(), port.nodeAddress.end());
            return !port.nodeAddress.empty();
        default:
            return false;
    }
}

// The counterpart of serveObject for ports, with their own class attributes. The instance is the
// position in the device's list, not the port's number: a port numbered 2 that stands first is
// instance 1.
void servePort(const Device& device, const Request& request, const LogicalPath& path, Reply& out) {
    std::span<const Port> ports = device.ports;
    if (path.instance == 0) {
        serve(
            request, path, kPortClassAll,
            [&](uint16_t id, Out& o) { return putPortClassAttribute(ports, id, o); }, out);
        return;
    }
    // With three ports, instances 1 to 3 pass and map to indices 0 to 2, while 4 is refused.
    if (path.instance > ports.size()) {
        setReply(out, request.service, status::kPathDestinationUnknown);
        return;
    }
    const Port& port = ports[path.instance - 1u];
    serve(
        request, path, kPortAll, [&](uint16_t id, Out& o) { return putPortAttribute(port, id, o); },
        out);
}

constexpr uint16_t kSecurityAll[] = {1};

bool putSecurityAttribute(const Security& s, uint16_t attribute, Out& out) {
    if (attribute != 1) {
        return false;
    }
    putU8(out, s.state);
    return true;
}

// Serves one object: class level at instance 0, else the instance of `instances` it names.
template <typename Item, typename Put>
void serveObject(const Request& request, const LogicalPath& path, std::span<const Item> instances,
                 ClassLevel classLevel, std::span<const uint16_t> all, Put put, Reply& out) {
    if (path.instance == 0) {
        // `classLevel` is a copy, so the count can be set here without touching anything of the
        // caller's.
        classLevel.instances = static_cast<uint16_t>(instances.size());
        serve(
            request, path, kClassAll,
            [&](uint16_t id, Out& o) { return putClassAttribute(classLevel, id, o); }, out);
        return;
    }
    // An instance that does not exist is refused before serve looks at the service, so even an
    // unsupported service gets the path status here.
    if (path.instance > instances.size()) {
        setReply(out, request.service, status::kPathDestinationUnknown);
        return;
    }
    const Item& item = instances[path.instance - 1u];
    serve(
        request, path, all, [&](uint16_t id, Out& o) { return put(item, id, o); }, out);
}

// Views an optional as a list of one item or none, so that serveObject can treat it as instance 1.
// Nothing is copied: the optional must outlive the span.
template <typename Item>
std::span<const Item> optionalInstance(const std::optional<Item>& item) {
    return item ? std::span<const Item>(&*item, 1) : std::span<const Item>();
}

}  // namespace

// An object that the device lacks leaves the switch by `break`, so even its class level at
// instance 0 answers like an unknown class. Identity needs no such test, as a device has at least
// one, and Port answers its class level even for an empty list.
void answerObject(const Device& device, const Request& request, const LogicalPath& path,
                  Reply& out) {
    switch (path.classId) {
        case classId::kIdentity: {
            std::span<const Identity> identities = device.identities;
            serveObject(request, path, identities, {1, 0, maxIdentityAttribute(identities)},
                        kIdentityAll, putIdentityAttribute, out);
            return;
        }
        case classId::kEthernetLink:
            if (!device.ethernetLinks.empty()) {
                // The braces fill a ClassLevel: revision 4, a count that serveObject replaces, and
                // 3 as the highest ID in kEthernetLinkAll. A new attribute has to change both the
                // list and that last number.
                serveObject(request, path, std::span<const EthernetLink>(device.ethernetLinks),
                            {4, 0, 3}, kEthernetLinkAll, putEthernetLinkAttribute, out);
                return;
            }
            break;
        case classId::kTcpIpInterface:
            if (!device.tcpIp.empty()) {
                serveObject(request, path, std::span<const TcpIpInterface>(device.tcpIp), {4, 0, 6},
                            kTcpIpAll, putTcpIpAttribute, out);
                return;
            }
            break;
        case classId::kPort:
            servePort(device, request, path, out);
            return;
        case classId::kSecurity:
            if (device.security) {
                serveObject(request, path, optionalInstance(device.security), {1, 0, 1},
                            kSecurityAll, putSecurityAttribute, out);
                return;
            }
            break;
        default:
            break;
    }
    setReply(out, request.service, status::kPathDestinationUnknown);
}

}  // namespace dtl::model
