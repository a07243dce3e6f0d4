// How a device is made up: its number of identity instances, and whether two of its Ethernet
// links are up.
#include "VeskWrapper/BrowseProvider.h"
#include "messaging/CipRequest.h"

namespace VeskWrapper {
namespace {

constexpr std::uint32_t kReplySize = 271;
constexpr std::uint8_t kEthernetLinkClass = 0xF6;
constexpr std::uint8_t kInterfaceFlagsAttribute = 0x02;  // at instance 0: Max Instance
constexpr std::uint8_t kLinkActive = 0x01;
// Refusals that still count as a device with two active links: CIP general status 0x0F
// (privilege violation) and 0x1F (vendor specific error).
constexpr std::uint32_t kPrivilegeViolation = 0x40F;
constexpr std::uint32_t kVendorSpecificError = 0x41F;

}  // namespace

std::int32_t BrowseProvider::NumberOfSubComponents(const OptionalText& path) {
    if (!initialized.load(std::memory_order_acquire)) {
        return 0;
    }
    std::uint32_t createError = 0;
    dtsa_type* dtsa = createDeviceHandle(path, createError);
    if (dtsa == nullptr) {
        return 0;
    }

    // Identity class attributes: Revision at 0, then Max Instance at 2.
    const std::uint8_t identityClass[] = {2, 0x20, 0x01, 0x24, 0x00};
    std::uint8_t reply[kReplySize];
    std::uint32_t replyLength = kReplySize;
    std::uint32_t error = 0;
    const bool answered =
        doCipCall(dtsa, messaging::kGetAttributesAll, identityClass, reply, &replyLength, error);
    destroyDeviceHandle(dtsa);
    if (!answered || replyLength < 4) {
        return 0;
    }
    return reply[2] | reply[3] << 8;
}

bool BrowseProvider::HasAtLeastTwoActiveEthernetPorts(const OptionalText& path,
                                                      std::uint32_t& result) {
    if (!initialized.load(std::memory_order_acquire)) {
        return true;
    }
    std::uint32_t createError = 0;
    dtsa_type* dtsa = createDeviceHandle(path, createError);
    if (dtsa == nullptr) {
        result = createError;
        return true;
    }

    std::uint8_t reply[kReplySize];
    std::uint32_t replyLength = kReplySize;
    std::uint32_t error = 0;
    const std::uint8_t linkClass[] = {3,    0x20, kEthernetLinkClass,      0x24,
                                      0x00, 0x30, kInterfaceFlagsAttribute};
    if (!doCipCall(dtsa, messaging::kGetAttributeSingle, linkClass, reply, &replyLength, error)) {
        destroyDeviceHandle(dtsa);
        return error == kPrivilegeViolation || error == kVendorSpecificError;
    }
    // Only the low byte of Max Instance is taken as the number of links.
    const std::uint8_t links = reply[0];

    // A link that cannot be read counts as active; the links after the second active one are
    // not asked.
    int active = 0;
    for (unsigned link = 1; link <= links && active < 2; ++link) {
        const std::uint8_t linkFlags[] = {3,
                                          0x20,
                                          kEthernetLinkClass,
                                          0x24,
                                          static_cast<std::uint8_t>(link),
                                          0x30,
                                          kInterfaceFlagsAttribute};
        replyLength = kReplySize;
        if (!doCipCall(dtsa, messaging::kGetAttributeSingle, linkFlags, reply, &replyLength,
                       error) ||
            (reply[0] & kLinkActive) != 0) {
            ++active;
        }
    }
    destroyDeviceHandle(dtsa);
    return active >= 2;
}

}  // namespace VeskWrapper
