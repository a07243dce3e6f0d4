// Keys of a device's property bag and the decoding of its identity reply.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "VeskWrapper/PropertyBag.h"

namespace VeskWrapper {

// The product name of an identity reply as the device sent it: its bytes up to its length or
// its first 0 byte, whichever comes first, and whether they converted in the calling thread's
// code page. When they did not, the bag's "DisplayName" is the empty text.
struct ProductNameBytes {
    std::string bytes;
    bool converted = true;
};

class DeviceProperties {
public:
    static const std::u16string VendorIDName;
    static const std::u16string ProductTypeName;
    static const std::u16string ProductCodeName;
    static const std::u16string StatusName;
    static const std::u16string SerialNumberName;
    static const std::u16string MajorRevisionName;
    static const std::u16string MinorRevisionName;
    static const std::u16string SubMinorRevisionName;
    static const std::u16string HWMajorName;
    static const std::u16string HWMinorName;
    static const std::u16string DisplayName;
    static const std::u16string NVSInfoName;
    static const std::u16string EIPSOStateName;
    static const std::u16string OwnedName;
    static const std::u16string ConfiguredName;
    static const std::u16string MinorRecoverableFaultName;
    static const std::u16string MinorUnrecoverableFaultName;
    static const std::u16string MajorRecoverableFaultName;
    static const std::u16string MajorUnrecoverableFaultName;

    // Size of the reply buffer that LoadProp reads: fixed fields, a 255-byte name, one spare.
    static constexpr std::size_t IdentityReplySize = 271;

    DeviceProperties() = default;

    static std::vector<std::u16string> PropertiesNames();
    // dstBuf holds IdentityReplySize bytes: an identity reply, zero-filled past its end.
    static PropertyBag LoadProp(const std::uint8_t* dstBuf);

private:
    friend class DevicePropertiesTestAccess;
    static std::u16string FetchStatus(std::uint32_t status);
};

}  // namespace VeskWrapper
