// One node of the host library's browse tree.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "VeskWrapper/PropertyBag.h"
#include "VeskWrapper/Text.h"
#include "dtl/dtl.h"

namespace VeskWrapper {

class SNodeInfo {
public:
    std::uint32_t Type = 0;
    std::uint32_t OID = 0;
    std::uint32_t SerialNumber = 0;
    std::uint32_t DownstreamPort = 0;
    OptionalText Name;
    OptionalText Address;
    OptionalText PrivateAddress;
    OptionalText HardwareId;
    OptionalText DisplayName;
    OptionalText Catalog;
    OptionalText PortLabel;
    OptionalText Path;
    OptionalText CIPPath;
    OptionalText Icon;
    bool HasChildren = false;
    bool IsUserCreated = false;
    bool IsIncomingPort = false;

    static const std::u16string TypeName;
    static const std::u16string OidName;
    static const std::u16string SerialNumberName;
    static const std::u16string DownStreamPortName;
    static const std::u16string AddressName;
    static const std::u16string PrivateAddressName;
    static const std::u16string HardwareIdName;
    static const std::u16string DisplayNameName;
    static const std::u16string CatalogName;
    static const std::u16string PortLabelName;
    static const std::u16string PathName;
    static const std::u16string CIPPathName;
    static const std::u16string IconName;
    static const std::u16string HasChildrenName;
    static const std::u16string IsUserCreatedName;
    static const std::u16string IsIncomingPortName;

    SNodeInfo() = default;
    // Copies the record and the texts it points to; releases nothing.
    explicit SNodeInfo(_NodeInfo ndInfo);

    // Takes ownership of the array and its texts, copies them, and releases them all.
    static std::vector<SNodeInfo> FetchNodeResults(_NodeInfo* ndInfo, std::uint32_t count);
    static std::vector<std::u16string> PropertiesNames();
    PropertyBag PropertiesBag() const;
};

}  // namespace VeskWrapper
