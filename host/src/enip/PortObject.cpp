/*
 * Decodes attribute replies into port and network records and chooses the label of each port node.
 * The parsers read through a ByteReader and test ok() after the fixed fields, so a short reply
 * gives no record instead of a half-filled one. portLabels needs the whole port list at once,
 * because whether a name can be used depends on the names of the other ports.
 */
#include "enip/PortObject.h"

#include <algorithm>
#include <set>

#include "model/Epath.h"
#include "wire/ByteReader.h"

namespace dtl::enip {
namespace {

constexpr size_t kMaxPortName = 64;

bool namesANode(const std::string& name) {
    if (name.empty() || name.size() > kMaxPortName) {
        return false;
    }
    return std::all_of(name.begin(), name.end(), [](char c) {
        auto u = static_cast<unsigned char>(c);
        // A backslash in a label would split it in two when a browse path is read back.
        return u >= 0x20 && u < 0x7F && c != '\\' && c != '!';
    });
}

std::string conventionalLabel(uint16_t number) {
    switch (number) {
        case 1:
            return "Backplane";
        case 2:
            return "A";
        case 3:
            return "B";
        default:
            return std::to_string(number);
    }
}

}  // namespace

std::optional<PortInfo> parsePortAttributes(uint16_t instance, std::span<const uint8_t> data) {
    ByteReader in(data);
    PortInfo port;
    port.instance = instance;
    port.type = in.u16();
    port.number = in.u16();
    // The link path's length counts 16-bit words: 2 words are the 4 bytes tested below.
    uint16_t words = in.u16();
    auto link = in.bytes(size_t{words} * 2);
    auto name = in.bytes(in.u8());
    if (!in.ok()) {
        return std::nullopt;
    }
    if (link.size() == 4 && link[0] == 0x20 && link[1] == 0xF5 && link[2] == 0x24) {
        port.tcpIpInstance = link[3];
    }
    port.name.assign(name.begin(), name.end());
    // The node address is optional; one that does not read is left out.
    if (auto own = model::parsePortSegment(in.rest()); own && own->link) {
        port.ownSlot = own->link;
    }
    return port;
}

std::optional<uint16_t> parseUint(std::span<const uint8_t> data) {
    ByteReader in(data);
    uint16_t value = in.u16();
    return in.ok() ? std::optional<uint16_t>(value) : std::nullopt;
}

std::vector<std::string> portLabels(const std::vector<PortInfo>& ports) {
    std::vector<std::string> labels(ports.size());
    std::set<std::string> used;
    for (size_t i = 0; i < ports.size(); ++i) {
        const std::string& name = ports[i].name;
        bool unique = std::count_if(ports.begin(), ports.end(),
                                    [&](const PortInfo& other) { return other.name == name; }) == 1;
        if (namesANode(name) && unique) {
            labels[i] = name;
            used.insert(name);
        }
    }
    // Fallbacks wait until the first pass has claimed the devices' own names. If port 3 is named
    // "A" and port 2 has no name, port 2 finds "A" taken and becomes "Port 2".
    for (size_t i = 0; i < ports.size(); ++i) {
        if (!labels[i].empty()) {
            continue;
        }
        std::string number = std::to_string(ports[i].number);
        for (std::string candidate : {conventionalLabel(ports[i].number), "Port " + number,
                                      "Port " + number + "#" + std::to_string(i + 1)}) {
            if (used.insert(candidate).second) {
                labels[i] = candidate;
                break;
            }
        }
    }
    return labels;
}

uint32_t InterfaceNetwork::prefixLength() const {
    uint32_t length = 0;
    // The bound also keeps the shift below 32, which would be undefined. 0xFFFFFF00 gives 24.
    while (length < 32 && (mask & (0x80000000u >> length)) != 0) {
        ++length;
    }
    return length;
}

std::optional<InterfaceNetwork> parseInterfaceConfiguration(std::span<const uint8_t> data) {
    ByteReader in(data);
    InterfaceNetwork network;
    network.address = in.u32();
    network.mask = in.u32();
    in.skip(12);  // gateway, name servers
    in.skip(in.u16());
    // The inverse of a contiguous mask is a run of low ones, which shares no bit with itself plus
    // one: 0xFFFFFF00 gives 0xFF & 0x100 = 0, while 0xFF00FF00 gives 0x00FF00FF & 0x00FF0100, not
    // 0.
    if (!in.ok() || (~network.mask & (~network.mask + 1)) != 0) {
        return std::nullopt;
    }
    return network;
}

}  // namespace dtl::enip
