// Keys of a device's property bag and the decoding of its identity reply.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "VeskWrapper/PropertyBag.h"

namespace VeskWrapper {

/// The product name of an identity reply as the device sent it, for an application that
/// wants to show a name that is no text (BrowseProvider::GetAllProperties() with it).
struct ProductNameBytes {
    /// Its bytes up to its length or its first 0 byte, whichever comes first.
    std::string bytes;
    /// Whether they converted in the calling thread's code page. When they did not, the bag's
    /// "DisplayName" is the empty text.
    bool converted = true;
};

/// The keys of a device's property bag (BrowseProvider::GetAllProperties()), the texts of its
/// "DeviceStatus", and the decoding of an identity reply.
///
/// A bag of a device that answered holds, in this order: "VendorID", "ProductType",
/// "ProductCode" (`std::uint32_t`), "DeviceStatus" (text), "SerialNum", "MajorRevision",
/// "MinorRevision" (`std::uint32_t`), "DisplayName" (the product name, text), then from the
/// maker's own attributes "SubMinorRevision" (`std::uint32_t`; `std::int16_t` 0 when not
/// reported), "HwMajor" and "HwMinor" (`std::uint8_t`; `std::int32_t` 1 each when not
/// reported), "NVSInfo" (`std::int32_t` 1 when the component holds a non-volatile storage
/// image, `std::int16_t` 0 when not or not answered; `std::int32_t` 2 for component 1, which
/// is not asked), and "EIPSOState" (the EtherNet/IP Security object's state as `std::int32_t`:
/// 0 factory default, 1 being configured, 2 configured; `std::int16_t` 0 without the object).
class DeviceProperties {
public:
    /// @name Keys of the property bag
    ///@{
    static const std::u16string VendorIDName;          ///< "VendorID"
    static const std::u16string ProductTypeName;       ///< "ProductType"
    static const std::u16string ProductCodeName;       ///< "ProductCode"
    static const std::u16string StatusName;            ///< "DeviceStatus"
    static const std::u16string SerialNumberName;      ///< "SerialNum"
    static const std::u16string MajorRevisionName;     ///< "MajorRevision"
    static const std::u16string MinorRevisionName;     ///< "MinorRevision"
    static const std::u16string SubMinorRevisionName;  ///< "SubMinorRevision"
    static const std::u16string HWMajorName;           ///< "HwMajor"
    static const std::u16string HWMinorName;           ///< "HwMinor"
    static const std::u16string DisplayName;           ///< "DisplayName"
    static const std::u16string NVSInfoName;           ///< "NVSInfo"
    static const std::u16string EIPSOStateName;        ///< "EIPSOState"
    ///@}
    /// @name Texts of "DeviceStatus"
    /// The most severe condition of the Identity object's status word: a fault (major before
    /// minor, unrecoverable before recoverable), else "Configured", else "Owned"; the empty
    /// text when none of these bits is set.
    ///@{
    static const std::u16string OwnedName;                    ///< "Owned"
    static const std::u16string ConfiguredName;               ///< "Configured"
    static const std::u16string MinorRecoverableFaultName;    ///< "Minor Recoverable Fault"
    static const std::u16string MinorUnrecoverableFaultName;  ///< "Minor Unrecoverable Fault"
    static const std::u16string MajorRecoverableFaultName;    ///< "Major Recoverable Fault"
    static const std::u16string MajorUnrecoverableFaultName;  ///< "Major Unrecoverable Fault"
    ///@}

    /// Size in bytes of the reply buffer that LoadProp() reads: fixed fields, a 255-byte
    /// name, one spare.
    static constexpr std::size_t IdentityReplySize = 271;

    /// Nothing to set up: the members are static.
    DeviceProperties() = default;

    /// Nine of the keys, in this order: "MajorRevision", "MinorRevision", "SubMinorRevision",
    /// "ProductCode", "ProductType", "VendorID", "DeviceStatus", "SerialNum", "EIPSOState".
    static std::vector<std::u16string> PropertiesNames();
    /// The first eight entries of the bag (up to "DisplayName") from an identity reply
    /// (Get_Attributes_All of the Identity object). `dstBuf` holds IdentityReplySize bytes:
    /// the reply, zero-filled past its end.
    static PropertyBag LoadProp(const std::uint8_t* dstBuf);

private:
    friend class DevicePropertiesTestAccess;
    static std::u16string FetchStatus(std::uint32_t status);
};

}  // namespace VeskWrapper
