// The request path of a CIP request as the host library takes it: its size in 16-bit words,
// then the 8-bit logical segments of a class, an instance and, where one is asked for, an
// attribute. Each argument has its own type, so that the three cannot change places.
#pragma once

#include <array>
#include <cstdint>

namespace VeskWrapper::messaging {

struct ClassId {
    std::uint8_t value;
};
struct InstanceId {
    std::uint8_t value;
};
struct AttributeId {
    std::uint8_t value;
};

class RequestPath {
public:
    constexpr RequestPath(ClassId classId, InstanceId instance)
        : bytes_{2, kClassSegment, classId.value, kInstanceSegment, instance.value} {}
    constexpr RequestPath(ClassId classId, InstanceId instance, AttributeId attribute)
        : bytes_{3,
                 kClassSegment,
                 classId.value,
                 kInstanceSegment,
                 instance.value,
                 kAttributeSegment,
                 attribute.value} {}

    // The size byte and the segments, as doCipCall sends them.
    const std::uint8_t* ioi() const { return bytes_.data(); }

private:
    // Logical segments of type class, instance and attribute, 8-bit format.
    static constexpr std::uint8_t kClassSegment = 0x20;
    static constexpr std::uint8_t kInstanceSegment = 0x24;
    static constexpr std::uint8_t kAttributeSegment = 0x30;

    std::array<std::uint8_t, 7> bytes_;
};

}  // namespace VeskWrapper::messaging
