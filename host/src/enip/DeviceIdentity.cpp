/*
 * Turns the two wire forms of a device's identity, a list item or an attribute reply, into one
 * DeviceIdentity.
 */
#include "enip/DeviceIdentity.h"

#include "wire/ByteReader.h"

namespace dtl::enip {

DeviceIdentity identityOf(const IdentityItem& item) {
    return {item.vendorId, item.deviceType, item.productCode, item.serialNumber, item.productName};
}

std::optional<DeviceIdentity> parseIdentityAttributes(std::span<const uint8_t> data) {
    ByteReader in(data);
    DeviceIdentity identity;
    identity.vendorId = in.u16();
    identity.deviceType = in.u16();
    identity.productCode = in.u16();
    in.skip(2);  // revision
    in.skip(2);  // status
    identity.serialNumber = in.u32();
    auto name = in.bytes(in.u8());
    // One check covers the reads above, the name's length included: a reply cut short yields
    // nothing rather than half an identity.
    if (!in.ok()) {
        return std::nullopt;
    }
    identity.productName.assign(name.begin(), name.end());
    return identity;
}

}  // namespace dtl::enip
