/*
 * Turns one host node into a record that owns its texts, and presents that record as a bag of
 * named values. The constructor takes numbers and flag bits directly, converts the texts from the
 * thread's ANSI code page, and derives the short name from the converted path. The CIP path is not
 * filled here: the provider adds it after the records are built, so a bag made earlier lacks it.
 * The name constants are shared by the name list and the bag, which keeps their keys equal.
 */
#include "VeskWrapper/SNodeInfo.h"

#include <cstring>

#include "platform/CodePage.h"

namespace VeskWrapper {

// The keys do not always match the field names: `DisplayName` goes under "Display" and
// `HardwareId` under "HardwareID". `Name` has no key and appears in neither the list nor the bag.
const std::u16string SNodeInfo::TypeName = u"Type";
const std::u16string SNodeInfo::OidName = u"Oid";
const std::u16string SNodeInfo::SerialNumberName = u"SerialNumber";
const std::u16string SNodeInfo::DownStreamPortName = u"DownStreamPort";
const std::u16string SNodeInfo::AddressName = u"Address";
const std::u16string SNodeInfo::PrivateAddressName = u"PrivateAddress";
const std::u16string SNodeInfo::HardwareIdName = u"HardwareID";
const std::u16string SNodeInfo::DisplayNameName = u"Display";
const std::u16string SNodeInfo::CatalogName = u"Catalog";
const std::u16string SNodeInfo::PortLabelName = u"PortLabel";
const std::u16string SNodeInfo::PathName = u"Path";
const std::u16string SNodeInfo::CIPPathName = u"CIPPath";
const std::u16string SNodeInfo::IconName = u"Icon";
const std::u16string SNodeInfo::HasChildrenName = u"HasChildren";
const std::u16string SNodeInfo::IsUserCreatedName = u"IsUserCreated";
const std::u16string SNodeInfo::IsIncomingPortName = u"IsIncomingPort";

namespace {

// A host text: null gives the empty text, and so does a text that does not convert.
std::u16string hostText(const char* text) {
    if (text == nullptr) {
        return {};
    }
    return platform::FromThreadAnsi(text).value_or(std::u16string());
}

// The short name of a node: after the last backslash, else after the first "!", else all.
OptionalText nameOf(const std::u16string& path) {
    // An empty path, which a null host path also becomes, gives an absent name rather than an
    // empty one.
    if (path.empty()) {
        return std::nullopt;
    }
    // The backslash wins over "!": `LAB!NET\7` gives `7`. A path ending in a backslash gives an
    // empty but present name.
    if (const auto backslash = path.rfind(u'\\'); backslash != std::u16string::npos) {
        return path.substr(backslash + 1);
    }
    // Only the first "!" splits: `A!B!C` gives `B!C`.
    if (const auto bang = path.find(u'!'); bang != std::u16string::npos) {
        return path.substr(bang + 1);
    }
    return path;
}

// An absent text becomes `monostate`, so its key still gets an entry in the bag.
PropertyValue textValue(const OptionalText& text) {
    return text ? PropertyValue(*text) : PropertyValue(std::monostate{});
}

}  // namespace

// The by-value parameter copies only the text pointers, so the host's texts must stay allocated
// until this returns; `FetchNodeResults` releases them afterwards.
SNodeInfo::SNodeInfo(_NodeInfo ndInfo) {
    // Numbers and flags come before the texts, whose conversion may fail, so they survive such a
    // failure.
    try {
        DownstreamPort = 0;
        Type = ndInfo.type;
        OID = ndInfo.oid;
        SerialNumber = ndInfo.serialNumber;
        HasChildren = (ndInfo.flags & DTL_NODE_HAS_CHILDREN) != 0;
        IsUserCreated = (ndInfo.flags & DTL_NODE_USER_CREATED) != 0;
        IsIncomingPort = (ndInfo.flags & DTL_NODE_INCOMING_PORT) != 0;
        Address = hostText(ndInfo.address);
        Catalog = hostText(ndInfo.catalog);
        DisplayName = hostText(ndInfo.displayName);
        HardwareId = hostText(ndInfo.hardwareId);
        Icon = hostText(ndInfo.icon);
        Path = hostText(ndInfo.path);
        PortLabel = hostText(ndInfo.portLabel);
        PrivateAddress = hostText(ndInfo.privateAddress);
        // Must follow the assignment to `Path`, which guarantees that the optional holds a value.
        Name = nameOf(*Path);
    } catch (...) {
        // The record keeps the fields filled before the failure; the rest keep their defaults.
    }
}

// The order differs from that of the `Set` calls in `PropertiesBag`; a new property has to be
// added in both places.
std::vector<std::u16string> SNodeInfo::PropertiesNames() {
    return {TypeName,        AddressName,       PrivateAddressName, DownStreamPortName,
            HardwareIdName,  CatalogName,       DisplayNameName,    PortLabelName,
            HasChildrenName, IsUserCreatedName, IsIncomingPortName, PathName,
            CIPPathName,     OidName,           SerialNumberName,   IconName};
}

PropertyBag SNodeInfo::PropertiesBag() const {
    PropertyBag bag;
    bag.Set(TypeName, Type);
    bag.Set(AddressName, textValue(Address));
    bag.Set(PrivateAddressName, textValue(PrivateAddress));
    bag.Set(HardwareIdName, textValue(HardwareId));
    bag.Set(DownStreamPortName, DownstreamPort);
    bag.Set(CatalogName, textValue(Catalog));
    bag.Set(DisplayNameName, textValue(DisplayName));
    bag.Set(PortLabelName, textValue(PortLabel));
    bag.Set(HasChildrenName, HasChildren);
    bag.Set(IsUserCreatedName, IsUserCreated);
    bag.Set(IsIncomingPortName, IsIncomingPort);
    bag.Set(PathName, textValue(Path));
    bag.Set(CIPPathName, textValue(CIPPath));
    bag.Set(OidName, OID);
    bag.Set(SerialNumberName, SerialNumber);
    bag.Set(IconName, textValue(Icon));
    return bag;
}

}  // namespace VeskWrapper
