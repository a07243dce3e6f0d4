/*
 * Builds a Network from a JSON description, or returns a message that says what is wrong with it.
 * loadNetwork() parses the text and runs a Loader, which walks the document depth first: device()
 * places a device and reads its objects, port() creates what lies behind a port, and backplane()
 * and network() call device() again for what sits there. Routes grow from owner to child on the
 * way down, so a device's route must be complete before its ports are read. The checks count on
 * fail() ending the load: a JsonError caught in loadNetwork() discards everything built so far.
 */
#include "model/Description.h"

#include <algorithm>
#include <charconv>

#include "model/Epath.h"
#include "model/JsonReader.h"

namespace dtl::model {
namespace {

// Several of these limits are repeated as literal numbers in the messages passed to fail(), such
// as "1 to 16 characters" in label(), so a changed limit needs its message changed too.
constexpr size_t kMaxLabel = 16;
constexpr size_t kMaxText = 63;
constexpr size_t kMaxProductName = 255;
constexpr uint32_t kMaxDelayMs = 600000;
constexpr uint32_t kMaxScanMs = 60000;
constexpr size_t kMaxStatuses = 64;
constexpr size_t kMaxExtendedWords = 8;
// Data of a scripted reply: what one CIP explicit message may carry.
constexpr size_t kMaxReplyData = 500;
constexpr uint32_t kActiveFullDuplexNegotiated = 0x0F;
constexpr uint32_t kMaxSlowBytesMs = 10000;
constexpr uint32_t kMaxRequestCount = 0x7FFFFFFF;

// Blank-separated hexadecimal bytes ("20 01 24 01").
bool parseHexBytes(std::string_view text, std::vector<uint8_t>& out) {
    size_t at = 0;
    while (at < text.size()) {
        if (text[at] == ' ') {
            ++at;
            continue;
        }
        size_t end = text.find(' ', at);
        end = end == std::string_view::npos ? text.size() : end;
        uint32_t value = 0;
        auto [last, error] = std::from_chars(text.data() + at, text.data() + end, value, 16);
        // The number must fill the whole word, so "0x20" and "2g" fail. The length test also
        // refuses "001", whose value alone would pass; a single digit such as "5" is accepted.
        if (error != std::errc() || last != text.data() + end || value > 0xFF || end - at > 2) {
            return false;
        }
        out.push_back(static_cast<uint8_t>(value));
        at = end;
    }
    return true;
}

Revision revision(const JsonValue& v) {
    auto parts = v.array();
    if (parts.size() != 2) {
        v.fail("expected [major, minor]");
    }
    return {parts[0].u8(), parts[1].u8()};
}

std::string label(const JsonValue& v) {
    std::string text = v.text(kMaxLabel);
    if (text.empty() || text.find_first_of("\\!") != std::string::npos) {
        v.fail("expected 1 to 16 characters without \"\\\" or \"!\"");
    }
    return text;
}

// Returns the text and not the number, because members are stored and looked up by their dotted
// text. A caller that needs the number parses the result again, which cannot fail after this
// check.
std::string ipv4(const JsonValue& v) {
    std::string text = v.text(15);
    if (!parseIpv4(text)) {
        v.fail("expected a dotted IPv4 address");
    }
    return text;
}

Identity identity(const JsonValue& v) {
    v.expectObject({"vendorId", "deviceType", "productCode", "revision", "status", "serialNumber",
                    "productName", "indication", "hardwareRevision", "subMinorRevision"});
    // Keys read with at() are the required ones; those read with find() are optional and leave the
    // default of Identity in place when absent.
    Identity id;
    id.vendorId = v.at("vendorId").u16();
    id.deviceType = v.at("deviceType").u16();
    id.productCode = v.at("productCode").u16();
    id.revision = revision(v.at("revision"));
    id.serialNumber = v.at("serialNumber").u32();
    id.productName = v.at("productName").text(kMaxProductName);
    if (auto f = v.find("status")) {
        id.status = f->u16();
    }
    if (auto f = v.find("indication")) {
        id.indication = f->u32();
    }
    if (auto f = v.find("hardwareRevision")) {
        id.hardwareRevision = revision(*f);
    }
    if (auto f = v.find("subMinorRevision")) {
        id.subMinorRevision = f->u32();
    }
    return id;
}

// An active link with a locally administered MAC address made from the serial number.
EthernetLink defaultLink(uint32_t serial, size_t index) {
    EthernetLink link;
    link.flags = kActiveFullDuplexNegotiated;
    // Serial 0x12345678 with index 1 gives 02:00:12:34:56:79. The index is added to the last byte
    // without a carry into the one before, so up to 256 links of one device still get different
    // addresses.
    link.mac = {0x02,
                0x00,
                static_cast<uint8_t>(serial >> 24),
                static_cast<uint8_t>(serial >> 16),
                static_cast<uint8_t>(serial >> 8),
                static_cast<uint8_t>(serial + index)};
    return link;
}

EthernetLink ethernetLink(const JsonValue& v, uint32_t serial, size_t index) {
    v.expectObject({"speed", "flags", "mac"});
    // Starts from the default link, so a description that gives only "speed" keeps the flags and
    // the MAC address made from the serial number.
    EthernetLink link = defaultLink(serial, index);
    if (auto f = v.find("speed")) {
        link.speedMbps = f->u32();
    }
    if (auto f = v.find("flags")) {
        link.flags = f->u32();
    }
    if (auto f = v.find("mac")) {
        // 17 characters are six two-digit bytes and the five separators between them. Turning
        // colons into blanks lets parseHexBytes() do the work, so blanks are accepted as
        // separators too.
        std::string text = f->text(17);
        std::vector<uint8_t> bytes;
        std::replace(text.begin(), text.end(), ':', ' ');
        if (!parseHexBytes(text, bytes) || bytes.size() != 6) {
            f->fail("expected six hexadecimal bytes such as 02:00:5e:10:00:01");
        }
        std::copy(bytes.begin(), bytes.end(), link.mac.begin());
    }
    return link;
}

TcpIpInterface tcpIp(const JsonValue* v, const std::string& address) {
    TcpIpInterface t;
    t.ip = parseIpv4(address).value_or(0);
    t.mask = 0xFFFFFF00;
    t.gateway = (t.ip & t.mask) | 1;
    if (v == nullptr) {
        return t;
    }
    v->expectObject({"status", "configCapability", "configControl", "ip", "mask", "gateway",
                     "nameServer", "nameServer2", "domainName", "hostName"});
    if (auto f = v->find("status")) {
        t.status = f->u32();
    }
    if (auto f = v->find("configCapability")) {
        t.configCapability = f->u32();
    }
    if (auto f = v->find("configControl")) {
        t.configControl = f->u32();
    }
    const std::pair<const char*, uint32_t*> addresses[] = {{"ip", &t.ip},
                                                           {"mask", &t.mask},
                                                           {"gateway", &t.gateway},
                                                           {"nameServer", &t.nameServer},
                                                           {"nameServer2", &t.nameServer2}};
    // ipv4() has already refused text that does not parse, so the second parse has a value to
    // dereference.
    for (auto [key, field] : addresses) {
        if (auto f = v->find(key)) {
            *field = *parseIpv4(ipv4(*f));
        }
    }
    if (auto f = v->find("domainName")) {
        t.domainName = f->text(kMaxText);
    }
    if (auto f = v->find("hostName")) {
        t.hostName = f->text(kMaxText);
    }
    return t;
}

// The behaviour keys, shared by a device's "behaviour" and each of its "requests".
Behaviour behaviourOf(const JsonValue& v) {
    Behaviour b;
    if (auto f = v.find("delayMs")) {
        b.timing.delayMs = f->number(kMaxDelayMs);
    }
    if (auto f = v.find("noReply")) {
        b.timing.noReply = f->boolean();
    }
    if (auto f = v.find("late")) {
        b.timing.late = f->boolean();
    }
    if (auto f = v.find("error")) {
        f->expectObject({"status", "extended"});
        CipError error;
        error.generalStatus = f->at("status").u8();
        // General status 0 means success, so an error carrying it would look like a normal reply.
        if (error.generalStatus == 0) {
            f->at("status").fail("an error needs a general status from 1 to 255");
        }
        if (auto e = f->find("extended")) {
            auto words = e->array();
            if (words.size() > kMaxExtendedWords) {
                e->fail("at most 8 words");
            }
            for (const auto& w : words) {
                error.extendedStatus.push_back(w.u16());
            }
        }
        b.error = std::move(error);
    }
    return b;
}

// Reads the scan keys of the top level, a device or a port. Like behaviourOf(), it leaves the
// check for unknown keys to its callers.
BrowseScript browseOf(const JsonValue& v) {
    BrowseScript script;
    if (auto f = v.find("scanMs")) {
        script.scanMs = f->number(kMaxScanMs);
    }
    if (auto f = v.find("childrenStatuses")) {
        auto items = f->array();
        if (items.size() > kMaxStatuses) {
            f->fail("at most 64 statuses");
        }
        for (const auto& item : items) {
            // The bound is the largest int32_t, so the cast cannot turn a large number into a
            // negative status.
            script.childrenStatuses.push_back(static_cast<int32_t>(item.number(0x7FFFFFFF)));
        }
    }
    return script;
}

WireFaults wireFaults(const JsonValue& v) {
    v.expectObject({"garbageReply", "truncatedReply", "closeMidReply", "wrongSessionHandle",
                    "refuseSession", "restartAfterRequests", "restartPauseMs", "slowBytesMs"});
    WireFaults faults;
    const std::pair<const char*, bool*> flags[] = {
        {"garbageReply", &faults.garbageReply},
        {"truncatedReply", &faults.truncatedReply},
        {"closeMidReply", &faults.closeMidReply},
        {"wrongSessionHandle", &faults.wrongSessionHandle},
        {"refuseSession", &faults.refuseSession}};
    for (auto [key, field] : flags) {
        if (auto f = v.find(key)) {
            *field = f->boolean();
        }
    }
    // The three flags each spoil a reply in their own way, so they are added up as 0 or 1 and a
    // sum of 2 or 3 is refused. The other faults may be combined with them.
    if (int{faults.garbageReply} + int{faults.truncatedReply} + int{faults.closeMidReply} > 1) {
        v.fail("at most one of garbageReply, truncatedReply and closeMidReply");
    }
    if (auto f = v.find("restartAfterRequests")) {
        faults.restartAfterRequests = f->number(kMaxRequestCount);
        // Zero is refused rather than read as "no restart"; to have none, the key is left out and
        // the field keeps its default.
        if (faults.restartAfterRequests == 0) {
            f->fail("expected a number of requests from 1");
        }
    }
    if (auto f = v.find("restartPauseMs")) {
        faults.restartPauseMs = f->number(kMaxDelayMs);
    }
    if (auto f = v.find("slowBytesMs")) {
        faults.slowBytesMs = f->number(kMaxSlowBytesMs);
    }
    return faults;
}

// A 127/8 address for the device simulator to serve a device on.
uint32_t loopbackAddress(const JsonValue& v) {
    auto address = parseIpv4(v.text(15));
    if (!address || *address >> 24 != 127) {
        v.fail("expected a dotted IPv4 address in 127.0.0.0/8");
    }
    return *address;
}

// Fills one Network in a single pass over the document. Links and devices are owned by the Network
// through unique_ptr; ports and members only point to them, so they must not outlive it.
class Loader {
public:
    explicit Loader(Network& network) : network_(network) {}

    void load(const JsonValue& top) {
        top.expectObject({"name", "devices", "scanMs", "childrenStatuses", "restart"});
        if (auto f = top.find("name")) {
            network_.name = f->text(kMaxText);
        }
        network_.browse = browseOf(top);
        if (auto f = top.find("restart")) {
            f->expectObject({"afterCalls", "repeat"});
            RestartScript restart;
            restart.afterCalls = f->at("afterCalls").u32();
            if (auto r = f->find("repeat")) {
                restart.repeat = r->boolean();
            }
            network_.restart = restart;
        }
        // The root link has to exist before the first device is read, because device() places each
        // device on its parent link and compares that link with network_.root.
        Link& root = newLink(Link::Kind::Network);
        network_.root = &root;
        for (const auto& item : top.at("devices").array()) {
            // Top-level devices have no owner, so their routes start empty and consist of one port
            // segment.
            device(item, root, {}, kOriginatorPort);
        }
    }

private:
    // The returned reference stays valid while nested devices add more links: the vector may move
    // its pointers, but the Link objects stay where they are.
    Link& newLink(Link::Kind kind) {
        network_.links.push_back(std::make_unique<Link>());
        network_.links.back()->kind = kind;
        return *network_.links.back();
    }

    // Places `device` on `link` at the position `v` gives, checking that it is free.
    static Member place(Link& link, const Device* device, const JsonValue& v) {
        Member member;
        member.device = device;
        if (link.kind == Link::Kind::Network) {
            member.address = ipv4(v);
            if (link.findAddress(member.address)) {
                v.fail("address " + member.address + " is already taken on this network");
            }
        } else {
            member.slot = v.u8();
            // slotCount is 0 when the description gives no size; then any slot is accepted here
            // and backplane() works out the count afterwards.
            if (link.slotCount != 0 && member.slot >= link.slotCount) {
                v.fail("slot beyond the backplane's " + std::to_string(link.slotCount) + " slots");
            }
            if (link.findSlot(member.slot)) {
                v.fail("slot " + std::to_string(member.slot) + " is already taken");
            }
        }
        // byAddress stores the index the member is about to get, so this must run before the
        // push_back, and the members of a network must never be reordered or removed. Backplane
        // members have no such index and may be sorted.
        if (link.kind == Link::Kind::Network) {
            link.byAddress.emplace(member.address, link.members.size());
        }
        link.members.push_back(member);
        return member;
    }

    // A device on `parent`, reached from its owner (route `ownerRoute`) through `viaPort`.
    void device(const JsonValue& v, Link& parent, const std::vector<uint8_t>& ownerRoute,
                uint8_t viaPort) {
        bool onNetwork = parent.kind == Link::Kind::Network;
        // The parent decides which position key is permitted, so a device on a network cannot give
        // a "slot", nor a module an "address".
        const char* positionKey = onNetwork ? "address" : "slot";
        v.expectObject({positionKey, "name", "catalog", "icon", "identity", "ethernetLinks",
                        "tcpip", "security", "incomingPort", "ports", "behaviour", "requests",
                        "scanMs", "childrenStatuses", "loopback", "faults"});
        network_.devices.push_back(std::make_unique<Device>());
        // The reference survives the recursion below, which adds more devices, because the vector
        // holds pointers and not the devices themselves.
        Device& d = *network_.devices.back();

        Member member = place(parent, &d, v.at(positionKey));
        // The route is the owner's route plus one segment for the port and position on this link,
        // so it gets longer with every level. backplane() and network() pass it on to the
        // children, which is why it is finished before "ports" is read.
        d.route = ownerRoute;
        if (onNetwork) {
            appendPortSegment(d.route, viaPort, member.address);
        } else {
            appendPortSegment(d.route, viaPort, member.slot);
        }
        if (d.route.size() > kMaxRouteBytes) {
            v.fail("its route is longer than 140 bytes");
        }

        auto identities = v.at("identity").array();
        // Later steps use the first identity without a further check: its product name is the
        // default device name, and objects() makes MAC addresses from its serial number.
        if (identities.empty()) {
            v.at("identity").fail("a device needs at least one identity instance");
        }
        for (const auto& item : identities) {
            d.identities.push_back(identity(item));
        }
        d.name = d.identities.front().productName;
        if (auto f = v.find("name")) {
            d.name = f->text(kMaxText);
        }
        if (auto f = v.find("catalog")) {
            d.catalog = f->text(kMaxText);
        }
        d.icon = "device";
        if (auto f = v.find("icon")) {
            d.icon = f->text(kMaxText);
        }
        // Has to follow the identities and come before the incoming port, which refers to the
        // TCP/IP interface added here.
        objects(v, d, onNetwork, member.address);
        if (auto f = v.find("behaviour")) {
            f->expectObject({"delayMs", "noReply", "late", "error"});
            d.behaviour = behaviourOf(*f);
        }
        if (auto f = v.find("requests")) {
            for (const auto& item : f->array()) {
                d.requests.push_back(rule(item));
            }
        }
        d.browse = browseOf(v);
        // Comparing the link itself, not its kind, matters: a device on a network behind some port
        // is on a network too but has no transport.
        transport(v, d, &parent == network_.root);

        // The port through which the device is reached. It goes into d.ports before the ports of
        // the description, so that port() also compares their numbers and labels with this one. A
        // module with the default incoming port 1 therefore cannot describe another port 1.
        Port incoming;
        incoming.number = onNetwork ? kOriginatorPort : 1;
        incoming.label = onNetwork ? "A" : "Backplane";
        incoming.link = &parent;
        incoming.incoming = true;
        if (auto f = v.find("incomingPort")) {
            f->expectObject({"number", "label"});
            if (auto n = f->find("number")) {
                incoming.number = portNumber(*n);
            }
            if (auto l = f->find("label")) {
                incoming.label = label(*l);
            }
        }
        if (onNetwork) {
            appendPortSegment(incoming.nodeAddress, incoming.number, member.address);
            // Instances count from 1, and objects() has added exactly one interface for a device
            // on a network.
            incoming.tcpIpInstance = 1;
        } else {
            appendPortSegment(incoming.nodeAddress, incoming.number, member.slot);
        }
        d.ports.push_back(std::move(incoming));
        // A module's own "tcpip" is the interface of its first port on a network; without
        // such a port it stands alone.
        std::optional<JsonValue> moduleTcpIp = onNetwork ? std::nullopt : v.find("tcpip");
        if (auto f = v.find("ports")) {
            for (const auto& item : f->array()) {
                port(item, d, moduleTcpIp);
            }
        }
        // Still set only when no port took it, that is when none of the module's ports leads to a
        // network.
        if (moduleTcpIp) {
            d.tcpIp.push_back(tcpIp(&*moduleTcpIp, ""));
        }
    }

    // Only a device of the root network has a transport of its own in the device simulator.
    static void transport(const JsonValue& v, Device& d, bool onRoot) {
        for (const char* key : {"loopback", "faults"}) {
            if (auto f = v.find(key); f && !onRoot) {
                f->fail("only a device of the top-level network has one");
            }
        }
        if (auto f = v.find("loopback")) {
            d.loopback = loopbackAddress(*f);
        }
        if (auto f = v.find("faults")) {
            d.faults = wireFaults(*f);
        }
    }

    void objects(const JsonValue& v, Device& d, bool onNetwork, const std::string& address) {
        uint32_t serial = d.identities.front().serialNumber;
        // An empty array differs from a missing key: it gives a device on a network no Ethernet
        // link at all, while a missing key gives it one default link. A module without the key
        // gets none.
        if (auto f = v.find("ethernetLinks")) {
            auto items = f->array();
            for (size_t i = 0; i < items.size(); ++i) {
                d.ethernetLinks.push_back(ethernetLink(items[i], serial, i));
            }
        } else if (onNetwork) {
            d.ethernetLinks.push_back(defaultLink(serial, 0));
        }
        // A module's interface belongs to its first port on a network (see port()).
        if (onNetwork) {
            auto f = v.find("tcpip");
            d.tcpIp.push_back(tcpIp(f ? &*f : nullptr, address));
        }
        if (auto f = v.find("security")) {
            f->expectObject({"state"});
            d.security = Security{static_cast<uint8_t>(f->at("state").number(5))};
        }
    }

    static uint8_t portNumber(const JsonValue& v) {
        uint8_t n = v.u8();
        if (n < 1 || n > 14) {
            v.fail("expected a port number from 1 to 14");
        }
        return n;
    }

    static RequestRule rule(const JsonValue& v) {
        v.expectObject({"service", "path", "delayMs", "noReply", "late", "error", "reply"});
        RequestRule r;
        // The top bit marks a reply (kReplyFlag), so a request's service goes up to 0x7F.
        r.service = static_cast<uint8_t>(v.at("service").number(0x7F));
        auto path = v.at("path");
        if (!parseHexBytes(path.text(1024), r.path)) {
            path.fail("expected hexadecimal bytes separated by blanks, such as \"20 01 24 01\"");
        }
        r.behaviour = behaviourOf(v);
        if (auto f = v.find("reply")) {
            if (r.behaviour.error) {
                f->fail("a reply and an error exclude each other");
            }
            std::vector<uint8_t> data;
            // Three characters per byte leave room for two digits and a blank. The size is checked
            // as well, because single digits would fit up to 750 bytes into the same text.
            if (!parseHexBytes(f->text(3 * kMaxReplyData), data) || data.size() > kMaxReplyData) {
                f->fail("expected at most 500 hexadecimal bytes separated by blanks");
            }
            r.reply = std::move(data);
        }
        return r;
    }

    // `moduleTcpIp`: the module's own "tcpip", taken (and reset) by its first port on a
    // network.
    void port(const JsonValue& v, Device& d, std::optional<JsonValue>& moduleTcpIp) {
        v.expectObject({"number", "label", "slot", "address", "backplane", "network", "tcpip",
                        "scanMs", "childrenStatuses"});
        Port p;
        p.number = portNumber(v.at("number"));
        p.label = label(v.at("label"));
        // The search covers the incoming port and the ports read before this one. `p` itself is
        // added only at the end, so it is never compared with itself.
        if (d.findPort(p.number)) {
            v.at("number").fail("the device already has port " + std::to_string(p.number));
        }
        for (const auto& other : d.ports) {
            if (other.label == p.label) {
                v.at("label").fail("the device already has a port labelled " + p.label);
            }
        }
        p.browse = browseOf(v);
        auto backplane = v.find("backplane");
        auto network = v.find("network");
        if (backplane && network) {
            v.fail("a port leads to a backplane or a network, not both");
        }
        // With neither key the port leads nowhere: its link stays null and its node address is not
        // filled in. `this->` is needed because the local variables hide the methods of the same
        // names.
        if (backplane) {
            p.link = &this->backplane(*backplane, v.find("slot"), d, p.number);
        } else if (network) {
            p.link = &this->network(*network, v.find("address"), d, p.number);
        }
        if ((v.find("slot") && !backplane) || (v.find("address") && !network) ||
            (v.find("tcpip") && !network)) {
            v.fail(
                "\"slot\" goes with \"backplane\", \"address\" and \"tcpip\" with "
                "\"network\"");
        }
        // Finds the owner among the members to form the port's own node address. The comparison is
        // by device pointer because sorting a backplane changes positions. A port described
        // without "slot" or "address" has no member here, and its node address stays as it was.
        if (p.link != nullptr) {
            for (const auto& member : p.link->members) {
                if (member.device != &d) {
                    continue;
                }
                if (backplane) {
                    appendPortSegment(p.nodeAddress, p.number, member.slot);
                } else {
                    appendPortSegment(p.nodeAddress, p.number, member.address);
                }
            }
        }
        if (network) {
            std::optional<JsonValue> own = v.find("tcpip");
            if (own && moduleTcpIp) {
                own->fail("the module's interface is given at the module already");
            }
            // `given` may refer to moduleTcpIp itself, so the reset has to wait until
            // interfaceOf() has used it. After the reset, the module's later network ports fall
            // back to defaults or to their own "tcpip".
            const std::optional<JsonValue>& given = own ? own : moduleTcpIp;
            d.tcpIp.push_back(interfaceOf(v, given, *p.link, d));
            // The size after the push is the instance number counted from 1: the first interface
            // gets 1.
            p.tcpIpInstance = static_cast<uint16_t>(d.tcpIp.size());
            moduleTcpIp.reset();
        }
        d.ports.push_back(std::move(p));
    }

    // The TCP/IP Interface of a port on `link`: as given, at the port's own address by
    // default, and holding every device on the link within its network.
    static TcpIpInterface interfaceOf(const JsonValue& port, const std::optional<JsonValue>& given,
                                      const Link& link, const Device& owner) {
        // Stays empty when the port was given no address on its network, which the checks below
        // treat as a case of its own.
        std::string own;
        for (const auto& member : link.members) {
            if (member.device == &owner) {
                own = member.address;
            }
        }
        TcpIpInterface t = tcpIp(given ? &*given : nullptr, own);
        auto givenIp = given ? given->find("ip") : std::nullopt;
        if (givenIp && !own.empty() && parseIpv4(own) != t.ip) {
            givenIp->fail("differs from the port's address " + own);
        }
        if ((~t.mask & (~t.mask + 1)) != 0) {
            (given ? given->at("mask") : port)
                .fail("expected a network mask such as 255.255.255.0");
        }
        if (own.empty() && !givenIp) {
            t.ip = freeAddress(link, t.mask);
            t.gateway = (t.ip & t.mask) | 1;
        }
        for (const auto& member : link.members) {
            uint32_t address = parseIpv4(member.address).value_or(0);
            if (((address ^ t.ip) & t.mask) != 0) {
                port.at("network").fail(member.address + " is outside the port's network " +
                                        ipv4Text(t.ip & t.mask) + "/" +
                                        std::to_string(prefixLength(t.mask)));
            }
        }
        return t;
    }

    // For a port placed nowhere on its network: the lowest address of its first device's
    // network that no device takes; 0 when the network is empty or full.
    static uint32_t freeAddress(const Link& link, uint32_t mask) {
        if (link.members.empty()) {
            return 0;
        }
        uint32_t base = parseIpv4(link.members.front().address).value_or(0) & mask;
        // Starts at 1 and stops before ~mask, so the network and broadcast addresses are not
        // handed out: a 24-bit mask tries 1 to 254. A 31- or 32-bit mask leaves nothing to try.
        for (uint32_t host = 1; host < ~mask; ++host) {
            if (!link.findAddress(ipv4Text(base | host))) {
                return base | host;
            }
        }
        return 0;
    }

    static uint32_t prefixLength(uint32_t mask) {
        uint32_t length = 0;
        // Counts leading ones, 24 for 255.255.255.0. The length test comes first because a shift
        // by 32 would be undefined, as it would be for a mask of all ones.
        for (; length < 32 && (mask & (0x80000000u >> length)) != 0; ++length) {
        }
        return length;
    }

    Link& backplane(const JsonValue& v, const std::optional<JsonValue>& ownSlot, Device& owner,
                    uint8_t portNumber) {
        v.expectObject({"slots", "modules"});
        Link& link = newLink(Link::Kind::Backplane);
        // The size is set before anything is placed, since place() checks slots against it. The
        // owner is placed before the modules, so a module that claims the same slot is the one
        // reported.
        if (auto f = v.find("slots")) {
            link.slotCount = f->number(255);
        }
        if (ownSlot) {
            place(link, &owner, *ownSlot);
        }
        for (const auto& item : v.at("modules").array()) {
            device(item, link, owner.route, portNumber);
        }
        std::sort(link.members.begin(), link.members.end(),
                  [](const Member& a, const Member& b) { return a.slot < b.slot; });
        // Relies on the sort above, which puts the highest slot last: modules in slots 0 and 3
        // give a count of 4. A given "slots" of 0 counts as not given.
        if (link.slotCount == 0) {
            link.slotCount = link.members.empty() ? 0u : link.members.back().slot + 1u;
        }
        return link;
    }

    Link& network(const JsonValue& v, const std::optional<JsonValue>& ownAddress, Device& owner,
                  uint8_t portNumber) {
        v.expectObject({"devices"});
        Link& link = newLink(Link::Kind::Network);
        if (ownAddress) {
            place(link, &owner, *ownAddress);
        }
        // The devices stay in the order of the description, after the owner if it has an address,
        // because byAddress holds their indices. freeAddress() takes the network from the first of
        // them.
        for (const auto& item : v.at("devices").array()) {
            device(item, link, owner.route, portNumber);
        }
        return link;
    }

    Network& network_;
};

}  // namespace

std::string ipv4Text(uint32_t address) {
    return std::to_string(address >> 24) + "." + std::to_string(address >> 16 & 0xFF) + "." +
           std::to_string(address >> 8 & 0xFF) + "." + std::to_string(address & 0xFF);
}

std::optional<uint32_t> parseIpv4(std::string_view text) {
    uint32_t result = 0;
    const char* at = text.data();
    const char* end = text.data() + text.size();
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (at == end || *at != '.') {
                return std::nullopt;
            }
            ++at;
        }
        uint32_t value = 0;
        auto [last, error] = std::from_chars(at, end, value);
        // The conversion error is tested first, so `*at` is not read at the end of the text.
        // Leading zeros such as "01" are refused, which leaves one spelling per address; otherwise
        // two spellings of one address would pass as different in the text lookup.
        if (error != std::errc() || value > 255 || (*at == '0' && last - at > 1)) {
            return std::nullopt;
        }
        result = result << 8 | value;
        at = last;
    }
    // Anything after the fourth part, even a blank, makes the text invalid.
    if (at != end) {
        return std::nullopt;
    }
    return result;
}

// On success the error text is empty; on a JsonError the network is null and the message starts
// with `source`. Other exceptions, such as a failed allocation, pass through to the caller.
LoadedNetwork loadNetwork(const std::string& text, const std::string& source) {
    try {
        auto document = parseJson(text);
        auto network = std::make_shared<Network>();
        Loader(*network).load(JsonValue(document, ""));
        return {std::move(network), {}};
    } catch (const JsonError& e) {
        return {nullptr, source + ": " + e.what()};
    }
}

}  // namespace dtl::model
