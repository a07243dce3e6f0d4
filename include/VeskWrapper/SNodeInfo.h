// One node of the host library's browse tree.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "VeskWrapper/PropertyBag.h"
#include "VeskWrapper/Text.h"
#include "dtl/dtl.h"

namespace VeskWrapper {

/// One node of the host library's browse tree, as BrowseProvider::GetChildren() lists it: a
/// copy, valid whatever happens to the host library afterwards.
///
/// The tree: the root (the empty path) lists the workstation, named after the machine
/// (`VM`); its children are the drivers (`VM!SIM-1`), a driver's children its devices
/// (`VM!SIM-1\10.10.0.5`), a device's children its ports (`...\Backplane`), and a port's
/// children the modules or devices behind it (`...\Backplane\3`), and so on. A node's Path is
/// its browse path, which the other calls take.
///
/// Texts come from the host library in the calling thread's code page; a text the host
/// library left unset, or that does not convert, is the empty text.
class SNodeInfo {
public:
    /// What the node is: `DTL_NODE_TYPE_WORKSTATION` (1), `DTL_NODE_TYPE_DRIVER` (2),
    /// `DTL_NODE_TYPE_DEVICE` (3: devices and modules), `DTL_NODE_TYPE_PORT` (4), or
    /// `DTL_NODE_TYPE_UNANSWERED` (5: a configured host that did not answer its driver's
    /// discovery, with nothing below it).
    std::uint32_t Type = 0;
    /// The host library's object identifier of the node.
    std::uint32_t OID = 0;
    /// The device's serial number, as the host library knows it (0 for other nodes).
    std::uint32_t SerialNumber = 0;
    /// Always 0: the host library's record has no such field.
    std::uint32_t DownstreamPort = 0;
    /// The last part of Path: after its last backslash, else after its "!", else all of it
    /// (absent when Path is empty).
    OptionalText Name;
    /// The node's address on the link it sits on: a device's IPv4 address or its slot in a
    /// backplane, a port's CIP port number; empty for the workstation and the drivers.
    OptionalText Address;
    /// An address the host library keeps for itself; usually empty.
    OptionalText PrivateAddress;
    /// The host library's identifier of the device's hardware.
    OptionalText HardwareId;
    /// A name for people (a device's name in its network description, a port's label).
    OptionalText DisplayName;
    /// The catalog number of the device.
    OptionalText Catalog;
    /// The label of a port.
    OptionalText PortLabel;
    /// The node's browse path, e.g. `VM!SIM-1\10.10.0.5\Backplane\3`.
    OptionalText Path;
    /// The CIP path text of Path (BrowseProvider::ConvertOstrelPathToCIPPath()), filled by
    /// BrowseProvider::GetChildren(); absent where there is none (above the devices).
    OptionalText CIPPath;
    /// The name of an icon for the node, from its network description.
    OptionalText Icon;
    /// Whether the node has children to list.
    bool HasChildren = false;
    /// Whether the node was added by a user rather than found by the driver.
    bool IsUserCreated = false;
    /// Whether the port is the one through which its device is reached.
    bool IsIncomingPort = false;

    /// @name Keys of PropertiesBag()
    /// The key of each field in PropertiesBag(), named after the field (texts as
    /// `std::u16string`, the absent text as `std::monostate`; numbers as `std::uint32_t`,
    /// flags as `bool`).
    ///@{
    static const std::u16string TypeName;            ///< "Type"
    static const std::u16string OidName;             ///< "Oid"
    static const std::u16string SerialNumberName;    ///< "SerialNumber"
    static const std::u16string DownStreamPortName;  ///< "DownStreamPort"
    static const std::u16string AddressName;         ///< "Address"
    static const std::u16string PrivateAddressName;  ///< "PrivateAddress"
    static const std::u16string HardwareIdName;      ///< "HardwareID"
    static const std::u16string DisplayNameName;     ///< "Display"
    static const std::u16string CatalogName;         ///< "Catalog"
    static const std::u16string PortLabelName;       ///< "PortLabel"
    static const std::u16string PathName;            ///< "Path"
    static const std::u16string CIPPathName;         ///< "CIPPath"
    static const std::u16string IconName;            ///< "Icon"
    static const std::u16string HasChildrenName;     ///< "HasChildren"
    static const std::u16string IsUserCreatedName;   ///< "IsUserCreated"
    static const std::u16string IsIncomingPortName;  ///< "IsIncomingPort"
    ///@}

    /// An empty record.
    SNodeInfo() = default;
    /// Copies the record and the texts it points to; releases nothing.
    explicit SNodeInfo(_NodeInfo ndInfo);

    /// Takes ownership of the host library's array of `count` records and their texts,
    /// copies them, and releases them all (the array is freed even when empty). A null array
    /// gives no records, whatever `count` says.
    static std::vector<SNodeInfo> FetchNodeResults(_NodeInfo* ndInfo, std::uint32_t count);
    /// The keys of PropertiesBag(), in its order.
    static std::vector<std::u16string> PropertiesNames();
    /// The fields as a property bag, under the keys above.
    PropertyBag PropertiesBag() const;
};

}  // namespace VeskWrapper
