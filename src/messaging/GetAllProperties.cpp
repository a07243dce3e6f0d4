// A device component's identity, revisions, status, name and security state as one bag.
#include <algorithm>
#include <optional>
#include <span>
#include <utility>

#include "binding/ProviderImpl.h"
#include "messaging/CipRequest.h"
#include "messaging/IdentityReply.h"
#include "messaging/ReplyReader.h"
#include "messaging/ScopedDeviceHandle.h"

namespace VeskWrapper {
namespace {

using Names = DeviceProperties;
using messaging::AttributeId;
using messaging::InstanceId;
using messaging::ReplyReader;
using messaging::RequestPath;

// Identity attributes of the device's maker.
constexpr AttributeId kSubMinorRevisionAttribute{0x66};
constexpr AttributeId kHardwareRevisionAttribute{0x65};
constexpr AttributeId kNvsInfoAttribute{0x64};
constexpr AttributeId kSecurityStateAttribute{0x01};
// The security object of the device as a whole, whichever component was asked for.
constexpr RequestPath kSecurityState{messaging::kSecurityClass, InstanceId{0x01},
                                     kSecurityStateAttribute};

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
    ProductNameBytes productName;
    return GetAllProperties(path, componentIndex, result, productName);
}

PropertyBag BrowseProvider::GetAllProperties(const OptionalText& path, std::int32_t componentIndex,
                                             std::uint32_t& result, ProductNameBytes& productName) {
    result = 0;
    productName = {};
    if (impl->Initialized() == nullptr) {
        return {};
    }
    const messaging::ScopedDeviceHandle dtsa(*this, path);
    if (dtsa.get() == nullptr) {
        result = dtsa.error();
        return {};
    }

    if (componentIndex == 0) {
        componentIndex = 1;
    }
    const InstanceId instance{static_cast<std::uint8_t>(componentIndex)};
    const auto component = [&](AttributeId attribute) {
        return RequestPath(messaging::kIdentityClass, instance, attribute);
    };
    std::uint8_t reply[DeviceProperties::IdentityReplySize];
    std::uint32_t error = 0;
    // Sends one request with the reply buffer cleared to `capacity` bytes; the reply, as long
    // as the host says it is and never longer than the buffer, when it succeeded.
    auto send = [&](const RequestPath& ioi, std::int32_t service,
                    std::uint32_t capacity) -> std::optional<std::span<const std::uint8_t>> {
        std::uint32_t replyLength = capacity;
        if (!doCipCall(dtsa.get(), service, ioi.ioi(), reply, &replyLength, error)) {
            return std::nullopt;
        }
        return std::span<const std::uint8_t>(reply, std::min(replyLength, capacity));
    };
    // The value that `decode` reads from an attribute's reply; none when the request failed or
    // its reply ends before the value.
    auto ask = [&](const RequestPath& ioi, std::uint32_t capacity, auto decode) {
        const auto answer = send(ioi, messaging::kGetAttributeSingle, capacity);
        std::optional<decltype(decode(std::declval<ReplyReader&>()))> value;
        if (answer) {
            ReplyReader read(*answer);
            auto decoded = decode(read);
            if (read.ok()) {
                value = decoded;
            }
        }
        return value;
    };

    const auto answer = send(RequestPath(messaging::kIdentityClass, instance),
                             messaging::kGetAttributesAll, DeviceProperties::IdentityReplySize);
    if (!answer) {
        result = error;
        return {};
    }
    const auto identity = messaging::readIdentityReply(*answer);
    if (!identity) {
        result = ShortReplyResult;
        return {};
    }
    PropertyBag bag = DeviceProperties::LoadProp(reply);
    const auto name = messaging::productNameCharacters(identity->productName);
    productName.bytes.assign(name.begin(), name.end());
    productName.converted = messaging::productNameText(identity->productName).has_value();

    // Fewer than four bytes are a shorter number, zero-extended; none at all is no answer.
    const auto subMinor = ask(component(kSubMinorRevisionAttribute), kSubMinorRevisionReplySize,
                              [](ReplyReader& read) { return read.upToU32(); });
    bag.Set(Names::SubMinorRevisionName,
            subMinor ? PropertyValue(*subMinor) : PropertyValue(kNotAnswered));

    const auto hardware = ask(component(kHardwareRevisionAttribute), kHardwareRevisionReplySize,
                              [](ReplyReader& read) {
                                  const std::uint8_t major = read.u8();
                                  return std::pair(major, read.u8());
                              });
    bag.Set(Names::HWMajorName,
            hardware ? PropertyValue(hardware->first) : PropertyValue(kHardwareRevisionUnknown));
    bag.Set(Names::HWMinorName,
            hardware ? PropertyValue(hardware->second) : PropertyValue(kHardwareRevisionUnknown));

    // Only components from instance 2 on are asked for this indication; fewer than four bytes,
    // or four zeros, do not set it.
    if (componentIndex < 2) {
        bag.Set(Names::NVSInfoName, kNvsInfoNotAsked);
    } else {
        const auto indication =
            ask(component(kNvsInfoAttribute), DeviceProperties::IdentityReplySize,
                [](ReplyReader& read) { return read.u32(); });
        bag.Set(Names::NVSInfoName, indication.value_or(0) != 0 ? PropertyValue(kNvsInfoPresent)
                                                                : PropertyValue(kNotAnswered));
    }

    const auto securityState =
        ask(kSecurityState, kSecurityStateReplySize, [](ReplyReader& read) { return read.u8(); });
    bag.Set(Names::EIPSOStateName,
            securityState ? PropertyValue(binding::ProviderImpl::ConvertEIPSOState(*securityState))
                          : PropertyValue(kNotAnswered));
    return bag;
}

// Factory default (0) and pull model disabled (5) give 0, configured (2) gives 2, and the states
// of a configuration under way or pulled (1, 3, 4, and any other) give 1.
std::int32_t binding::ProviderImpl::ConvertEIPSOState(std::uint8_t state) {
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
