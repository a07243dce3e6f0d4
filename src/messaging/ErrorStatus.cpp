// Turns the CIP connection failures that callers must tell apart into result codes of their own.
#include "binding/ProviderImpl.h"

namespace VeskWrapper::binding {
namespace {

constexpr std::uint32_t kCipStatusBit = 0x400;
constexpr std::uint32_t kConnectionFailure = 0x01;
constexpr std::uint16_t kLinkAddressToSelf = 0x0318;

}  // namespace

// A host status with bit 0x400 carries the device's CIP general status in its low byte; only a
// connection failure is looked at further, by its extended status.
std::uint32_t ProviderImpl::HandleDTLErrorStatus(std::uint32_t status, std::uint16_t extendStatus) {
    if ((status & kCipStatusBit) == 0 || (status & 0xFF) != kConnectionFailure) {
        return status;
    }
    if (extendStatus == kLinkAddressToSelf) {
        return RouteToSelfResult;
    }
    if (IsCIPSecurityConfigured(extendStatus) == 1) {
        return CipSecurityConfiguredResult;
    }
    return status;
}

// Only refusals 0x032D to 0x0332 mean that CIP Security is configured on the device. A second
// band, 0x0915 to 0x0990, was once named here with its bounds the wrong way round, so it never
// matched anything; it is deliberately left unrecognised, and those refusals keep their status.
std::int32_t ProviderImpl::IsCIPSecurityConfigured(std::uint16_t extendStatus) {
    return extendStatus >= 0x032D && extendStatus <= 0x0332 ? 1 : 0;
}

}  // namespace VeskWrapper::binding
