// A device component's identity, revisions, status, name and security state as one bag.
#include <cstring>

#include "VeskWrapper/BrowseProvider.h"
#include "messaging/CipRequest.h"

namespace VeskWrapper {
namespace {

using Names = DeviceProperties;

// Identity attributes of the device's maker.
constexpr std::uint8_t kSubMinorRevisionAttribute = 0x66;
constexpr std::uint8_t kHardwareRevisionAttribute = 0x65;
constexpr std::uint8_t kNvsInfoAttribute = 0x64;

constexpr std::uint32_t kSubMinorRevisionReplySize = 4;
constexpr std::uint32_t kHardwareRevisionReplySize = 3;
constexpr std::uint32_t kSecurityStateReplySize = 1;

// Values a failed or empty answer leaves in the bag; their types differ from a real answer's.
constexpr std::int16_t kNotAnswered = 0;
constexpr std::int32_t kHardwareRevisionUnknown = 1;
constexpr std::int32_t kNvsInfoNotAsked = 2;
constexpr std::int32_t kNvsInfoPresent = 1;

}  // namespace

PropertyBag BrowseProvider::GetAllProperties(const OptionalText& path, std::int32_t componentIndex,
                                             std::uint32_t& result) {
    result = 0;
    if (!initialized.load(std::memory_order_acquire)) {
        return {};
    }
    std::uint32_t createError = 0;
    dtsa_type* dtsa = createDeviceHandle(path, createError);
    if (dtsa == nullptr) {
        result = createError;
        return {};
    }

    if (componentIndex == 0) {
        componentIndex = 1;
    }
    const auto instance = static_cast<std::uint8_t>(componentIndex);
    std::uint8_t reply[DeviceProperties::IdentityReplySize];
    std::uint32_t replyLength = 0;
    std::uint32_t error = 0;
    // Sends one request with the reply buffer cleared to `capacity` bytes.
    auto request = [&](const std::uint8_t* ioi, std::int32_t service, std::uint32_t capacity) {
        replyLength = capacity;
        return doCipCall(dtsa, service, ioi, reply, &replyLength, error);
    };

    const std::uint8_t identity[] = {2, 0x20, 0x01, 0x24, instance};
    if (!request(identity, messaging::kGetAttributesAll, DeviceProperties::IdentityReplySize)) {
        destroyDeviceHandle(dtsa);
        result = error;
        return {};
    }
    PropertyBag bag = DeviceProperties::LoadProp(reply);

    const std::uint8_t subMinor[] = {
        3, 0x20, 0x01, 0x24, instance, 0x30, kSubMinorRevisionAttribute};
    if (request(subMinor, messaging::kGetAttributeSingle, kSubMinorRevisionReplySize)) {
        std::uint32_t revision = 0;
        for (int i = 3; i >= 0; --i) {
            revision = revision << 8 | reply[i];
        }
        bag.Set(Names::SubMinorRevisionName, revision);
    } else {
        bag.Set(Names::SubMinorRevisionName, kNotAnswered);
    }

    const std::uint8_t hardware[] = {
        3, 0x20, 0x01, 0x24, instance, 0x30, kHardwareRevisionAttribute};
    if (request(hardware, messaging::kGetAttributeSingle, kHardwareRevisionReplySize)) {
        bag.Set(Names::HWMajorName, reply[0]);
        bag.Set(Names::HWMinorName, reply[1]);
    } else {
        bag.Set(Names::HWMajorName, kHardwareRevisionUnknown);
        bag.Set(Names::HWMinorName, kHardwareRevisionUnknown);
    }

    // Only components from instance 2 on are asked for this indication.
    const std::uint8_t nvsInfo[] = {3, 0x20, 0x01, 0x24, instance, 0x30, kNvsInfoAttribute};
    if (componentIndex < 2) {
        bag.Set(Names::NVSInfoName, kNvsInfoNotAsked);
    } else if (request(nvsInfo, messaging::kGetAttributeSingle,
                       DeviceProperties::IdentityReplySize) &&
               replyLength >= 4 && (reply[0] | reply[1] | reply[2] | reply[3]) != 0) {
        bag.Set(Names::NVSInfoName, kNvsInfoPresent);
    } else {
        bag.Set(Names::NVSInfoName, kNotAnswered);
    }

    // The security object of the device as a whole, whichever component was asked for.
    const std::uint8_t security[] = {3, 0x20, 0x5E, 0x24, 0x01, 0x30, 0x01};
    if (request(security, messaging::kGetAttributeSingle, kSecurityStateReplySize)) {
        bag.Set(Names::EIPSOStateName, ConvertEIPSOState(reply[0]));
    } else {
        bag.Set(Names::EIPSOStateName, kNotAnswered);
    }

    destroyDeviceHandle(dtsa);
    return bag;
}

// Factory default (0) and pull model disabled (5) give 0, configured (2) gives 2, and the states
// of a configuration under way or pulled (1, 3, 4, and any other) give 1.
std::int32_t BrowseProvider::ConvertEIPSOState(std::uint8_t state) {
    switch (state) {
        case 0:
        case 5:
            return 0;
        case 2:
            return 2;
        default:
            return 1;
    }
}

}  // namespace VeskWrapper
