// The keys of a device's property bag and the decoding of an identity reply.
#include "VeskWrapper/DeviceProperties.h"

#include "messaging/IdentityReply.h"

namespace VeskWrapper {

// These strings are built during static initialisation, so initialisers in other source files must
// not rely on them.
const std::u16string DeviceProperties::VendorIDName = u"VendorID";
const std::u16string DeviceProperties::ProductTypeName = u"ProductType";
const std::u16string DeviceProperties::ProductCodeName = u"ProductCode";
const std::u16string DeviceProperties::StatusName = u"DeviceStatus";
const std::u16string DeviceProperties::SerialNumberName = u"SerialNum";
const std::u16string DeviceProperties::MajorRevisionName = u"MajorRevision";
// LoadProp does not set this key, nor the hardware, NVSInfo and EIPSOState ones; GetAllProperties
// adds them from separate requests.
const std::u16string DeviceProperties::MinorRevisionName = u"MinorRevision";
const std::u16string DeviceProperties::SubMinorRevisionName = u"SubMinorRevision";
const std::u16string DeviceProperties::HWMajorName = u"HwMajor";
const std::u16string DeviceProperties::HWMinorName = u"HwMinor";
const std::u16string DeviceProperties::DisplayName = u"DisplayName";
const std::u16string DeviceProperties::NVSInfoName = u"NVSInfo";
const std::u16string DeviceProperties::EIPSOStateName = u"EIPSOState";
// From here on the constants serve as values: FetchStatus returns one of them as the text stored
// under StatusName.
const std::u16string DeviceProperties::OwnedName = u"Owned";
const std::u16string DeviceProperties::ConfiguredName = u"Configured";
const std::u16string DeviceProperties::MinorRecoverableFaultName = u"Minor Recoverable Fault";
const std::u16string DeviceProperties::MinorUnrecoverableFaultName = u"Minor Unrecoverable Fault";
const std::u16string DeviceProperties::MajorRecoverableFaultName = u"Major Recoverable Fault";
const std::u16string DeviceProperties::MajorUnrecoverableFaultName = u"Major Unrecoverable Fault";

std::vector<std::u16string> DeviceProperties::PropertiesNames() {
    // A narrower list than a full bag: the display name, hardware revision and NVSInfo keys are
    // not in it.
    return {MajorRevisionName, MinorRevisionName, SubMinorRevisionName,
            ProductCodeName,   ProductTypeName,   VendorIDName,
            StatusName,        SerialNumberName,  EIPSOStateName};
}

PropertyBag DeviceProperties::LoadProp(const std::uint8_t* dstBuf) {
    // The buffer holds the fixed fields and the longest name a length byte can announce.
    static_assert(IdentityReplySize >= 15 + 255);
    // The caller must pass at least IdentityReplySize readable bytes, whatever length the device
    // sent. The fixed fields and the length byte take 15 bytes and a name at most 255, so the read
    // always fits and value() cannot throw.
    const auto identity = messaging::readIdentityReply({dstBuf, IdentityReplySize}).value();
    PropertyBag bag;
    // The narrower numbers are widened, so that they are stored with the same type as the 32-bit
    // serial number.
    bag.Set(VendorIDName, std::uint32_t{identity.vendorId});
    bag.Set(ProductTypeName, std::uint32_t{identity.deviceType});
    bag.Set(ProductCodeName, std::uint32_t{identity.productCode});
    // Stored as text, not as the status number.
    bag.Set(StatusName, FetchStatus(identity.status));
    bag.Set(SerialNumberName, identity.serialNumber);
    bag.Set(MajorRevisionName, std::uint32_t{identity.majorRevision});
    bag.Set(MinorRevisionName, std::uint32_t{identity.minorRevision});
    // A name that does not convert in the thread's code page gives the empty text.
    bag.Set(DisplayName, messaging::productNameText(identity.productName).value_or(u""));
    return bag;
}

// Only the most severe condition of the status word is reported.
std::u16string DeviceProperties::FetchStatus(std::uint32_t status) {
    struct Condition {
        std::uint32_t mask;
        const std::u16string& text;
    };
    // The order decides the result, as the first match wins: 0x0104 has both the minor recoverable
    // fault and the configured bit, and gives "Minor Recoverable Fault". Put a new condition at
    // its rank of severity, not at the end.
    const Condition conditions[] = {
        {0x0800, MajorUnrecoverableFaultName},
        {0x0400, MajorRecoverableFaultName},
        {0x0200, MinorUnrecoverableFaultName},
        {0x0100, MinorRecoverableFaultName},
        {0x0004, ConfiguredName},
        {0x0001, OwnedName},
    };
    for (const auto& condition : conditions) {
        if ((status & condition.mask) != 0) {
            return condition.text;
        }
    }
    // None of the listed bits is set; other bits of the word do not show in the text.
    return u"";
}

}  // namespace VeskWrapper
