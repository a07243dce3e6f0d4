#include "model/Objects.h"

#include <algorithm>
#include <utility>

#include "model/Bytes.h"

namespace dtl::model {
namespace {

struct Attribute {
    uint16_t id;
    std::vector<uint8_t> value;
};

// An object instance (or the class itself) as the attribute services see it: `all` is what
// Get_Attributes_All returns, concatenated; `more` can only be read one by one.
struct Attributes {
    std::vector<Attribute> all;
    std::vector<Attribute> more;
};

std::vector<uint8_t> u16(uint16_t v) {
    std::vector<uint8_t> out;
    putU16(out, v);
    return out;
}

std::vector<uint8_t> u32(uint32_t v) {
    std::vector<uint8_t> out;
    putU32(out, v);
    return out;
}

Reply serve(const Request& request, const LogicalPath& path, const Attributes& attributes) {
    Reply reply = errorReply(request.service, status::kSuccess);
    if (request.service != service::kGetAttributesAll &&
        request.service != service::kGetAttributeSingle) {
        reply.generalStatus = status::kServiceNotSupported;
        return reply;
    }
    if (!request.data.empty()) {
        reply.generalStatus = status::kTooMuchData;
        return reply;
    }
    bool single = request.service == service::kGetAttributeSingle;
    if (single != path.attribute.has_value()) {
        reply.generalStatus = status::kPathSegmentError;
        return reply;
    }
    if (!single) {
        for (const auto& a : attributes.all) {
            reply.data.insert(reply.data.end(), a.value.begin(), a.value.end());
        }
        return reply;
    }
    for (const auto* list : {&attributes.all, &attributes.more}) {
        auto found = std::find_if(list->begin(), list->end(),
                                  [&](const Attribute& a) { return a.id == *path.attribute; });
        if (found != list->end()) {
            reply.data = found->value;
            return reply;
        }
    }
    reply.generalStatus = status::kAttributeNotSupported;
    return reply;
}

// Class attributes common to every object: revision, max instance, number of instances,
// max class attribute ID, max instance attribute ID.
Attributes classAttributes(uint16_t revision, size_t instances, uint16_t maxInstanceAttribute) {
    auto count = static_cast<uint16_t>(instances);
    return {{{1, u16(revision)},
             {2, u16(count)},
             {3, u16(count)},
             {6, u16(7)},
             {7, u16(maxInstanceAttribute)}},
            {}};
}

Attributes identityAttributes(const Identity& id) {
    std::vector<uint8_t> revision{id.revision.major, id.revision.minor};
    std::vector<uint8_t> name;
    putShortString(name, id.productName);
    Attributes a{{{1, u16(id.vendorId)},
                  {2, u16(id.deviceType)},
                  {3, u16(id.productCode)},
                  {4, revision},
                  {5, u16(id.status)},
                  {6, u32(id.serialNumber)},
                  {7, name}},
                 {}};
    if (id.indication) {
        a.more.push_back({100, u32(*id.indication)});
    }
    if (id.hardwareRevision) {
        a.more.push_back({101, {id.hardwareRevision->major, id.hardwareRevision->minor}});
    }
    if (id.subMinorRevision) {
        a.more.push_back({102, u32(*id.subMinorRevision)});
    }
    return a;
}

uint16_t maxIdentityAttribute(const std::vector<Identity>& identities) {
    uint16_t max = 7;
    for (const auto& id : identities) {
        for (const auto& a : identityAttributes(id).more) {
            max = std::max(max, a.id);
        }
    }
    return max;
}

Attributes ethernetLinkAttributes(const EthernetLink& link) {
    return {{{1, u32(link.speedMbps)},
             {2, u32(link.flags)},
             {3, std::vector<uint8_t>(link.mac.begin(), link.mac.end())}},
            {}};
}

Attributes tcpIpAttributes(const TcpIpInterface& t) {
    // Physical link object: a path of two words to Ethernet Link instance 1.
    std::vector<uint8_t> physicalLink{0x02, 0x00, 0x20, 0xF6, 0x24, 0x01};
    std::vector<uint8_t> config;
    for (uint32_t address : {t.ip, t.mask, t.gateway, t.nameServer, t.nameServer2}) {
        putU32(config, address);
    }
    putPaddedString(config, t.domainName);
    std::vector<uint8_t> hostName;
    putPaddedString(hostName, t.hostName);
    return {{{1, u32(t.status)},
             {2, u32(t.configCapability)},
             {3, u32(t.configControl)},
             {4, physicalLink},
             {5, config},
             {6, hostName}},
            {}};
}

// Serves one object: class level at instance 0, else the instance `instances` describes.
template <typename Item, typename Describe>
Reply serveObject(const Request& request, const LogicalPath& path,
                  const std::vector<Item>& instances, uint16_t revision,
                  uint16_t maxInstanceAttribute, Describe describe) {
    if (path.instance == 0) {
        return serve(request, path,
                     classAttributes(revision, instances.size(), maxInstanceAttribute));
    }
    if (path.instance > instances.size()) {
        return errorReply(request.service, status::kPathDestinationUnknown);
    }
    return serve(request, path, describe(instances[path.instance - 1u]));
}

template <typename Item>
std::vector<Item> optionalInstance(const std::optional<Item>& item) {
    return item ? std::vector<Item>{*item} : std::vector<Item>{};
}

}  // namespace

Reply answerObject(const Device& device, const Request& request, const LogicalPath& path) {
    switch (path.classId) {
        case classId::kIdentity:
            return serveObject(request, path, device.identities, 1,
                               maxIdentityAttribute(device.identities), identityAttributes);
        case classId::kEthernetLink:
            if (!device.ethernetLinks.empty()) {
                return serveObject(request, path, device.ethernetLinks, 4, 3,
                                   ethernetLinkAttributes);
            }
            break;
        case classId::kTcpIpInterface:
            if (device.tcpIp) {
                return serveObject(request, path, optionalInstance(device.tcpIp), 4, 6,
                                   tcpIpAttributes);
            }
            break;
        case classId::kSecurity:
            if (device.security) {
                return serveObject(request, path, optionalInstance(device.security), 1, 1,
                                   [](const Security& s) {
                                       return Attributes{{{1, {s.state}}}, {}};
                                   });
            }
            break;
        default:
            break;
    }
    return errorReply(request.service, status::kPathDestinationUnknown);
}

}  // namespace dtl::model
