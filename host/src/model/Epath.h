// Decoding of the two kinds of CIP path the model meets: the logical request path of a
// message (class, instance, attribute) and the port segments of a route.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dtl::model {

struct LogicalPath {
    uint16_t classId = 0;
    uint16_t instance = 0;
    std::optional<uint16_t> attribute;
};

// Class and instance are required, the attribute optional; 8- and 16-bit forms. Nothing else
// may follow. Empty on any other segment or a truncated one.
std::optional<LogicalPath> parseLogicalPath(std::span<const uint8_t> path);

// A logical request path: each value as an 8-bit segment when below 256, else as a 16-bit one
// (type, pad byte, u16).
std::vector<uint8_t> logicalPath(uint16_t classId, uint16_t instance,
                                 std::optional<uint16_t> attribute = {});

struct PortSegment {
    uint8_t port = 0;
    std::optional<uint8_t> link;  // a one-byte link address (a slot)
    std::string address;          // an extended link address (IPv4 dotted text)
    size_t size = 0;              // bytes the segment takes, pad included
};

// The port segment at the start of a route; empty when it is not one or is truncated.
// Ports 1 to 14 only (the 16-bit port form is not used in our networks).
std::optional<PortSegment> parsePortSegment(std::span<const uint8_t> route);

// Appends a port segment: a one-byte link, or an extended link address padded to even.
void appendPortSegment(std::vector<uint8_t>& route, uint8_t port, uint8_t link);
void appendPortSegment(std::vector<uint8_t>& route, uint8_t port, std::string_view address);

}  // namespace dtl::model
