// The keys of a device's property bag and the decoding of an identity reply.
#include "VeskWrapper/DeviceProperties.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/CodePage.h"

namespace VeskWrapper {

const std::u16string DeviceProperties::VendorIDName = u"VendorID";
const std::u16string DeviceProperties::ProductTypeName = u"ProductType";
const std::u16string DeviceProperties::ProductCodeName = u"ProductCode";
const std::u16string DeviceProperties::StatusName = u"DeviceStatus";
const std::u16string DeviceProperties::SerialNumberName = u"SerialNum";
const std::u16string DeviceProperties::MajorRevisionName = u"MajorRevision";
const std::u16string DeviceProperties::MinorRevisionName = u"MinorRevision";
const std::u16string DeviceProperties::SubMinorRevisionName = u"SubMinorRevision";
const std::u16string DeviceProperties::HWMajorName = u"HwMajor";
const std::u16string DeviceProperties::HWMinorName = u"HwMinor";
const std::u16string DeviceProperties::DisplayName = u"DisplayName";
const std::u16string DeviceProperties::NVSInfoName = u"NVSInfo";
const std::u16string DeviceProperties::EIPSOStateName = u"EIPSOState";
const std::u16string DeviceProperties::OwnedName = u"Owned";
const std::u16string DeviceProperties::ConfiguredName = u"Configured";
const std::u16string DeviceProperties::MinorRecoverableFaultName = u"Minor Recoverable Fault";
const std::u16string DeviceProperties::MinorUnrecoverableFaultName = u"Minor Unrecoverable Fault";
const std::u16string DeviceProperties::MajorRecoverableFaultName = u"Major Recoverable Fault";
const std::u16string DeviceProperties::MajorUnrecoverableFaultName = u"Major Unrecoverable Fault";

namespace {

// Offsets of the identity reply (Get_Attributes_All of an Identity instance).
constexpr std::size_t kVendorAt = 0;
constexpr std::size_t kDeviceTypeAt = 2;
constexpr std::size_t kProductCodeAt = 4;
constexpr std::size_t kMajorRevisionAt = 6;
constexpr std::size_t kMinorRevisionAt = 7;
constexpr std::size_t kStatusAt = 8;
constexpr std::size_t kSerialAt = 10;
constexpr std::size_t kNameLengthAt = 14;
constexpr std::size_t kNameAt = 15;

std::uint32_t u16At(const std::uint8_t* reply, std::size_t at) {
    return static_cast<std::uint32_t>(reply[at] | reply[at + 1] << 8);
}

std::uint32_t u32At(const std::uint8_t* reply, std::size_t at) {
    return u16At(reply, at) | u16At(reply, at + 2) << 16;
}

bool isWhiteSpace(char16_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// The product name ends at its length, at its first 0 byte, or at the end of the reply buffer,
// whichever comes first, and loses its trailing white space. A name that does not convert in
// the thread's code page gives the empty text.
std::u16string productName(const std::uint8_t* reply) {
    const std::size_t length =
        std::min<std::size_t>(reply[kNameLengthAt], DeviceProperties::IdentityReplySize - kNameAt);
    const char* characters = reinterpret_cast<const char*>(reply + kNameAt);
    const std::string_view name(characters, strnlen(characters, length));
    std::u16string text = platform::FromThreadAnsi(name).value_or(std::u16string());
    while (!text.empty() && isWhiteSpace(text.back())) {
        text.pop_back();
    }
    return text;
}

}  // namespace

std::vector<std::u16string> DeviceProperties::PropertiesNames() {
    return {MajorRevisionName, MinorRevisionName, SubMinorRevisionName,
            ProductCodeName,   ProductTypeName,   VendorIDName,
            StatusName,        SerialNumberName,  EIPSOStateName};
}

PropertyBag DeviceProperties::LoadProp(const std::uint8_t* dstBuf) {
    PropertyBag bag;
    bag.Set(VendorIDName, u16At(dstBuf, kVendorAt));
    bag.Set(ProductTypeName, u16At(dstBuf, kDeviceTypeAt));
    bag.Set(ProductCodeName, u16At(dstBuf, kProductCodeAt));
    bag.Set(StatusName, FetchStatus(u16At(dstBuf, kStatusAt)));
    bag.Set(SerialNumberName, u32At(dstBuf, kSerialAt));
    bag.Set(MajorRevisionName, std::uint32_t{dstBuf[kMajorRevisionAt]});
    bag.Set(MinorRevisionName, std::uint32_t{dstBuf[kMinorRevisionAt]});
    bag.Set(DisplayName, productName(dstBuf));
    return bag;
}

// Only the most severe condition of the status word is reported.
std::u16string DeviceProperties::FetchStatus(std::uint32_t status) {
    struct Condition {
        std::uint32_t mask;
        const std::u16string& text;
    };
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
    return u"";
}

}  // namespace VeskWrapper
