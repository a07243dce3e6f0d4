/*
 * Turns a loaded network into description JSON by walking it from the root link down. describe
 * starts with devicesOn, which calls device for each member, and device calls devicesOn again for
 * the link behind each outgoing port. The owner handed down with a link is left out of that link's
 * list, because it is already being described one level up; without that the two functions would
 * call each other for ever. Optional values get a key only where they are set, so a missing key
 * carries meaning when the text is loaded again.
 */
#include "DescriptionWriter.h"

#include <cstdio>
#include <string>

#include "model/Description.h"

namespace fuzz {
namespace {

using dtl::model::Behaviour;
using dtl::model::BrowseScript;
using dtl::model::Device;
using dtl::model::Link;
using dtl::model::Revision;
using Json = nlohmann::json;

// The shortest text of each byte, so that a path is never longer than the one it came from.
std::string hexBytes(const std::vector<uint8_t>& bytes) {
    std::string text;
    for (uint8_t b : bytes) {
        // "%x" of a byte gives at most two digits, so the terminator always fits.
        char item[4];
        std::snprintf(item, sizeof item, "%x", b);
        // The blank goes in front of every byte but the first: 0x20, 0x06 gives "20 6", and no
        // bytes give an empty text.
        text.append(text.empty() ? "" : " ").append(item);
    }
    return text;
}

Json revision(const Revision& r) {
    return Json::array({r.major, r.minor});
}

// Writes into the caller's object instead of returning one, so the keys stand beside those of the
// network, device or port that has these settings.
void browse(Json& out, const BrowseScript& script) {
    out["scanMs"] = script.scanMs;
    out["childrenStatuses"] = script.childrenStatuses;
}

void behaviour(Json& out, const Behaviour& b) {
    out["delayMs"] = b.timing.delayMs;
    out["noReply"] = b.timing.noReply;
    out["late"] = b.timing.late;
    if (b.error) {
        out["error"] = {{"status", b.error->generalStatus}, {"extended", b.error->extendedStatus}};
    }
}

// Declared ahead because device and devicesOn call each other.
Json devicesOn(const Link& link, const Device* owner, bool root);

Json tcpIp(const dtl::model::TcpIpInterface& t) {
    using dtl::model::ipv4Text;
    return {{"status", t.status},
            {"configCapability", t.configCapability},
            {"configControl", t.configControl},
            {"ip", ipv4Text(t.ip)},
            {"mask", ipv4Text(t.mask)},
            {"gateway", ipv4Text(t.gateway)},
            {"nameServer", ipv4Text(t.nameServer)},
            {"nameServer2", ipv4Text(t.nameServer2)},
            {"domainName", t.domainName},
            {"hostName", t.hostName}};
}

Json device(const Device& d, bool onRoot) {
    Json out = {{"catalog", d.catalog}, {"icon", d.icon}};
    // A device without a name of its own is named after its first product name, which may be
    // longer than a name may be written: the name is written only where it is the device's own.
    if (d.identities.empty() || d.name != d.identities.front().productName) {
        out["name"] = d.name;
    }
    // Made an array explicitly: a default Json is null and would stay null, not become [], if
    // nothing were appended.
    Json identities = Json::array();
    for (const auto& id : d.identities) {
        Json i = {{"vendorId", id.vendorId},       {"deviceType", id.deviceType},
                  {"productCode", id.productCode}, {"revision", revision(id.revision)},
                  {"status", id.status},           {"serialNumber", id.serialNumber},
                  {"productName", id.productName}};
        if (id.indication) {
            i["indication"] = *id.indication;
        }
        if (id.hardwareRevision) {
            i["hardwareRevision"] = revision(*id.hardwareRevision);
        }
        if (id.subMinorRevision) {
            i["subMinorRevision"] = *id.subMinorRevision;
        }
        identities.push_back(i);
    }
    out["identity"] = identities;
    Json links = Json::array();
    for (const auto& link : d.ethernetLinks) {
        // Six pairs of digits, five colons and the terminator: 12 + 5 + 1 = 18.
        char mac[18];
        std::snprintf(mac, sizeof mac, "%02x:%02x:%02x:%02x:%02x:%02x", link.mac[0], link.mac[1],
                      link.mac[2], link.mac[3], link.mac[4], link.mac[5]);
        links.push_back({{"speed", link.speedMbps}, {"flags", link.flags}, {"mac", mac}});
    }
    out["ethernetLinks"] = links;
    // The device's own interface: its incoming port's, or one that belongs to no port. The
    // others are written with their ports.
    for (size_t i = 0; i < d.tcpIp.size(); ++i) {
        // Ports refer to interfaces by a number that starts at 1, so d.tcpIp[0] is instance 1.
        auto instance = static_cast<uint16_t>(i + 1);
        // An interface counts as the device's own until an outgoing port is found that refers to
        // it; a reference from the incoming port leaves it so.
        bool own = true;
        for (const auto& port : d.ports) {
            if (port.tcpIpInstance == instance && !port.incoming) {
                own = false;
            }
        }
        if (own) {
            out["tcpip"] = tcpIp(d.tcpIp[i]);
        }
    }
    if (d.security) {
        out["security"] = {{"state", d.security->state}};
    }
    out["incomingPort"] = {{"number", d.incomingPort().number}, {"label", d.incomingPort().label}};
    // Indexing with a new key inserts null, which becomes an object at the first key that
    // behaviour writes. For a request rule below, the same keys go straight into the rule's
    // object.
    behaviour(out["behaviour"], d.behaviour);
    Json rules = Json::array();
    for (const auto& rule : d.requests) {
        Json r = {{"service", rule.service}, {"path", hexBytes(rule.path)}};
        behaviour(r, rule.behaviour);
        if (rule.reply) {
            r["reply"] = hexBytes(*rule.reply);
        }
        rules.push_back(r);
    }
    out["requests"] = rules;
    browse(out, d.browse);
    // True only for members of the root link: the calls further down pass false, so a device
    // behind a port gets neither loopback nor faults.
    if (onRoot) {
        if (d.loopback) {
            out["loopback"] = dtl::model::ipv4Text(*d.loopback);
        }
        const auto& f = d.faults;
        Json faults = {
            {"garbageReply", f.garbageReply},   {"truncatedReply", f.truncatedReply},
            {"closeMidReply", f.closeMidReply}, {"wrongSessionHandle", f.wrongSessionHandle},
            {"refuseSession", f.refuseSession}, {"restartPauseMs", f.restartPauseMs},
            {"slowBytesMs", f.slowBytesMs}};
        // Zero is expressed by leaving the key out.
        if (f.restartAfterRequests != 0) {
            faults["restartAfterRequests"] = f.restartAfterRequests;
        }
        out["faults"] = faults;
    }
    Json ports = Json::array();
    for (const auto& port : d.ports) {
        // The incoming port has its own key above, and following it here would lead back to the
        // link this device was reached by.
        if (port.incoming) {
            continue;
        }
        Json p = {{"number", port.number}, {"label", port.label}};
        browse(p, port.browse);
        if (port.link != nullptr) {
            const bool backplane = port.link->kind == Link::Kind::Backplane;
            // The device is itself a member of the link behind its port. Its own entry, found by
            // pointer, holds the slot or address it has there, which belongs to the port and not
            // to the device.
            for (const auto& member : port.link->members) {
                if (member.device == &d) {
                    if (backplane) {
                        p["slot"] = member.slot;
                    } else {
                        p["address"] = member.address;
                    }
                }
            }
            if (backplane) {
                // Passing &d keeps this device out of its own module list; its slot has just been
                // written to the port.
                p["backplane"] = {{"slots", port.link->slotCount},
                                  {"modules", devicesOn(*port.link, &d, false)}};
            } else {
                p["network"] = {{"devices", devicesOn(*port.link, &d, false)}};
            }
            // Instance 0 means the port has no interface. Any other n selects d.tcpIp[n - 1]
            // without a bounds check, so it must not exceed the number of interfaces.
            if (port.tcpIpInstance != 0) {
                p["tcpip"] = tcpIp(d.tcpIp[port.tcpIpInstance - 1u]);
            }
        }
        ports.push_back(p);
    }
    out["ports"] = ports;
    return out;
}

// A null owner, as for the root link, leaves no device out.
Json devicesOn(const Link& link, const Device* owner, bool root) {
    Json devices = Json::array();
    for (const auto& member : link.members) {
        if (member.device == owner) {
            continue;
        }
        Json d = device(*member.device, root);
        // The place is added here because the member holds it, not the device: a slot on a
        // backplane, an address on any other link.
        if (link.kind == Link::Kind::Backplane) {
            d["slot"] = member.slot;
        } else {
            d["address"] = member.address;
        }
        devices.push_back(d);
    }
    return devices;
}

}  // namespace

Json describe(const dtl::model::Network& network) {
    Json out = {{"name", network.name}, {"devices", devicesOn(*network.root, nullptr, true)}};
    browse(out, network.browse);
    if (network.restart) {
        out["restart"] = {{"afterCalls", network.restart->afterCalls},
                          {"repeat", network.restart->repeat}};
    }
    return out;
}

}  // namespace fuzz
