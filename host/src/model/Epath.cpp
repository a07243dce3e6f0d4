/*
 * Converts between raw path bytes and the values they carry, for logical request paths and for the
 * port segments of a route. A logical read moves a shared offset past the segment it took and
 * leaves it in place on failure, so parseLogicalPath can read the segments in sequence and then
 * check that nothing is left over. parsePortSegment handles just the first hop and reports its
 * size, so that the caller can step to the next.
 */
#include "model/Epath.h"

namespace dtl::model {
namespace {

// 8-bit logical segment types; each 16-bit form is the next value (pad byte, then u16).
constexpr uint8_t kClass8 = 0x20;
constexpr uint8_t kInstance8 = 0x24;
constexpr uint8_t kAttribute8 = 0x30;
// When set in a port segment's first byte, the second byte is the length of an address that
// follows, not the link itself.
constexpr uint8_t kExtendedLinkFlag = 0x10;
constexpr uint8_t kPortMask = 0x0F;

// Reads one logical segment of the given 8-bit type or its 16-bit form.
std::optional<uint16_t> logical(std::span<const uint8_t> path, size_t& at, uint8_t type8) {
    if (at >= path.size()) {
        return std::nullopt;
    }
    if (path[at] == type8 && at + 2 <= path.size()) {
        uint16_t value = path[at + 1];
        at += 2;
        return value;
    }
    // The pad byte is skipped unchecked and the value is low byte first: 25 00 2C 01 gives
    // instance 0x012C = 300.
    if (path[at] == type8 + 1 && at + 4 <= path.size()) {
        auto value = static_cast<uint16_t>(path[at + 2] | path[at + 3] << 8);
        at += 4;
        return value;
    }
    return std::nullopt;
}

// Appends one logical segment of the given 8-bit type, or its 16-bit form for larger values.
void appendLogical(std::vector<uint8_t>& path, uint8_t type8, uint16_t value) {
    // Class 6 becomes 20 06, while instance 300 needs the long form 25 00 2C 01.
    if (value <= 0xFF) {
        path.push_back(type8);
        path.push_back(static_cast<uint8_t>(value));
        return;
    }
    path.push_back(static_cast<uint8_t>(type8 + 1));
    path.push_back(0);
    path.push_back(static_cast<uint8_t>(value));
    path.push_back(static_cast<uint8_t>(value >> 8));
}

}  // namespace

std::vector<uint8_t> logicalPath(uint16_t classId, uint16_t instance,
                                 std::optional<uint16_t> attribute) {
    std::vector<uint8_t> path;
    appendLogical(path, kClass8, classId);
    appendLogical(path, kInstance8, instance);
    if (attribute) {
        appendLogical(path, kAttribute8, *attribute);
    }
    return path;
}

std::optional<LogicalPath> parseLogicalPath(std::span<const uint8_t> path) {
    size_t at = 0;
    LogicalPath result;
    auto classId = logical(path, at, kClass8);
    auto instance = logical(path, at, kInstance8);
    if (!classId || !instance) {
        return std::nullopt;
    }
    result.classId = *classId;
    result.instance = *instance;
    if (at < path.size()) {
        result.attribute = logical(path, at, kAttribute8);
        // The offset must land exactly on the end, so trailing bytes make the whole path invalid.
        if (!result.attribute || at != path.size()) {
            return std::nullopt;
        }
    }
    return result;
}

std::optional<PortSegment> parsePortSegment(std::span<const uint8_t> route) {
    // The top three bits hold the segment type, which is zero for a port segment.
    if (route.empty() || (route[0] & 0xE0) != 0) {
        return std::nullopt;
    }
    PortSegment segment;
    segment.port = route[0] & kPortMask;
    // Port 0 is invalid and 15 marks the 16-bit port form. The size test protects the read of the
    // second byte below.
    if (segment.port == 0 || segment.port == kPortMask || route.size() < 2) {
        return std::nullopt;
    }
    if ((route[0] & kExtendedLinkFlag) == 0) {
        segment.link = route[1];
        segment.size = 2;
        return segment;
    }
    size_t length = route[1];
    size_t size = 2 + length + (length % 2);
    if (length == 0 || route.size() < size) {
        return std::nullopt;
    }
    segment.address.assign(route.begin() + 2, route.begin() + 2 + static_cast<long>(length));
    segment.size = size;
    return segment;
}

void appendPortSegment(std::vector<uint8_t>& route, uint8_t port, uint8_t link) {
    route.push_back(port);
    route.push_back(link);
}

// For parsePortSegment to read the result back, the port must be 1 to 14 and the address 1 to 255
// characters, since the length has one byte.
void appendPortSegment(std::vector<uint8_t>& route, uint8_t port, std::string_view address) {
    route.push_back(static_cast<uint8_t>(kExtendedLinkFlag | port));
    route.push_back(static_cast<uint8_t>(address.size()));
    route.insert(route.end(), address.begin(), address.end());
    if (address.size() % 2 != 0) {
        route.push_back(0);
    }
}

}  // namespace dtl::model
