// How a device is made up: its number of identity instances, and whether two of its Ethernet
// links are up.
#include <algorithm>

#include "binding/ProviderImpl.h"
#include "messaging/CipRequest.h"
#include "messaging/ReplyReader.h"
#include "messaging/ScopedDeviceHandle.h"

namespace VeskWrapper {
namespace {

using messaging::AttributeId;
using messaging::InstanceId;
using messaging::ReplyReader;
using messaging::RequestPath;

constexpr std::uint32_t kReplySize = 271;
constexpr AttributeId kInterfaceFlagsAttribute{0x02};  // at class level: Max Instance
constexpr std::uint32_t kLinkActive = 0x01;
// Refusals that still count as a device with two active links: CIP general status 0x0F
// (privilege violation) and 0x1F (vendor specific error).
constexpr std::uint32_t kPrivilegeViolation = 0x40F;
constexpr std::uint32_t kVendorSpecificError = 0x41F;

}  // namespace

std::int32_t BrowseProvider::NumberOfSubComponents(const OptionalText& path) {
    std::uint32_t result = 0;
    return NumberOfSubComponents(path, result);
}

std::int32_t BrowseProvider::NumberOfSubComponents(const OptionalText& path,
                                                   std::uint32_t& result) {
    result = DTL_E_NOT_INITIALIZED;
    if (impl->Initialized() == nullptr) {
        return 0;
    }
    const messaging::ScopedDeviceHandle dtsa(*this, path);
    if (dtsa.get() == nullptr) {
        result = dtsa.error();
        return 0;
    }
    std::uint8_t reply[kReplySize];
    std::uint32_t replyLength = kReplySize;
    // Identity class attributes: Revision, then Max Instance.
    const RequestPath identityClass(messaging::kIdentityClass, messaging::kClassLevel);
    if (!doCipCall(dtsa.get(), messaging::kGetAttributesAll, identityClass.ioi(), reply,
                   &replyLength, result)) {
        return 0;
    }
    ReplyReader read({reply, std::min(replyLength, kReplySize)});
    read.u16();
    const std::uint16_t maxInstance = read.u16();
    if (!read.ok()) {
        result = ShortReplyResult;
        return 0;
    }
    return maxInstance;
}

bool BrowseProvider::HasAtLeastTwoActiveEthernetPorts(const OptionalText& path,
                                                      std::uint32_t& result) {
    std::uint32_t linkCountResult = 0;
    return HasAtLeastTwoActiveEthernetPorts(path, result, linkCountResult);
}

bool BrowseProvider::HasAtLeastTwoActiveEthernetPorts(const OptionalText& path,
                                                      std::uint32_t& result,
                                                      std::uint32_t& linkCountResult) {
    linkCountResult = DTL_E_NOT_INITIALIZED;
    if (impl->Initialized() == nullptr) {
        return true;
    }
    const messaging::ScopedDeviceHandle dtsa(*this, path);
    if (dtsa.get() == nullptr) {
        result = dtsa.error();
        linkCountResult = dtsa.error();
        return true;
    }

    std::uint8_t reply[kReplySize];
    std::uint32_t replyLength = kReplySize;
    const RequestPath linkClass(messaging::kEthernetLinkClass, messaging::kClassLevel,
                                kInterfaceFlagsAttribute);
    if (!doCipCall(dtsa.get(), messaging::kGetAttributeSingle, linkClass.ioi(), reply, &replyLength,
                   linkCountResult)) {
        return linkCountResult == kPrivilegeViolation || linkCountResult == kVendorSpecificError;
    }
    // Only the low byte of Max Instance is taken as the number of links.
    ReplyReader read({reply, std::min(replyLength, kReplySize)});
    const auto links = static_cast<std::uint8_t>(read.u16());
    if (!read.ok()) {
        linkCountResult = ShortReplyResult;
        return false;
    }

    // A link that cannot be read, or whose flags do not fit in its reply, counts as active;
    // the links after the second active one are not asked.
    int active = 0;
    for (unsigned link = 1; link <= links && active < 2; ++link) {
        const RequestPath linkFlags(messaging::kEthernetLinkClass,
                                    InstanceId{static_cast<std::uint8_t>(link)},
                                    kInterfaceFlagsAttribute);
        replyLength = kReplySize;
        std::uint32_t error = 0;
        if (!doCipCall(dtsa.get(), messaging::kGetAttributeSingle, linkFlags.ioi(), reply,
                       &replyLength, error)) {
            ++active;
            continue;
        }
        ReplyReader flags({reply, std::min(replyLength, kReplySize)});
        const std::uint32_t interfaceFlags = flags.u32();
        if (!flags.ok() || (interfaceFlags & kLinkActive) != 0) {
            ++active;
        }
    }
    return active >= 2;
}

}  // namespace VeskWrapper
