// Node records built from host node records, their names, bags, and the release of host memory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <variant>

#include "HostNodes.h"
#include "VeskWrapper/SNodeInfo.h"
#include "platform/HostMemory.h"

namespace VeskWrapper {
namespace {

using testing::hostText;

// The constructor takes the three booleans from bits 0, 1 and 2 of the flag word, in the order of
// the Row members. Higher bits must not leak into any of them.
TEST(SNodeInfo, FlagWordSetsOnlyItsThreeBits) {
    struct Row {
        uint32_t flags;
        bool children, userCreated, incoming;
    };
    // 7 sets all three bits and 8 sets only bit 3, which no boolean reads. 0xFFFFFFFA ends in
    // binary 1010, so bit 1 alone counts although every higher bit is set.
    for (const Row& row :
         {Row{7, true, true, true}, Row{8, false, false, false}, Row{1, true, false, false},
          Row{0xFFFFFFFA, false, true, false}, Row{4, false, false, true}}) {
        _NodeInfo node{};
        node.flags = row.flags;
        const SNodeInfo info(node);
        EXPECT_EQ(info.HasChildren, row.children) << row.flags;
        EXPECT_EQ(info.IsUserCreated, row.userCreated) << row.flags;
        EXPECT_EQ(info.IsIncomingPort, row.incoming) << row.flags;
    }
}

TEST(SNodeInfo, NameFromTheBrowsePath) {
    struct Row {
        const char* path;
        std::optional<std::u16string> name;
    };
    // The last backslash decides: what follows it is the name, even if it holds a "!", as in B!C.
    // Without a backslash the name starts after the "!", and without either it is the whole path.
    // A path that ends in a backslash gives an empty name, while an empty path gives no name at
    // all.
    for (const Row& row : {Row{"A!B", u"B"}, Row{"A!B\\C\\D", u"D"}, Row{"A", u"A"},
                           Row{"A\\", u""}, Row{"A\\B!C", u"B!C"}, Row{"", std::nullopt}}) {
        _NodeInfo node{};
        // The host record has plain char pointers, hence the cast. Literals must not be freed, so
        // these tests call the constructor directly and not FetchNodeResults, which releases the
        // texts it is given.
        node.path = const_cast<char*>(row.path);
        EXPECT_EQ(SNodeInfo(node).Name, row.name) << row.path;
    }
}

TEST(SNodeInfo, CopiesNumbersAndTextsButNeverTheWordAtForty) {
    _NodeInfo node{};
    node.type = 3;
    node.hardwareId = const_cast<char*>("hw");
    node.catalog = const_cast<char*>("cat");
    node.portLabel = const_cast<char*>("port");
    node.displayName = const_cast<char*>("disp");
    node.address = const_cast<char*>("addr");
    node.privateAddress = const_cast<char*>("priv");
    node.path = const_cast<char*>("W!D\\N");
    node.oid = 11;
    node.serialNumber = 12;
    // Nonzero on purpose: if the constructor copied this word into DownstreamPort, the check
    // against 0 below would see 99.
    node.reserved = 99;
    node.icon = const_cast<char*>("icon");
    const SNodeInfo info(node);
    EXPECT_EQ(info.Type, 3u);
    EXPECT_EQ(info.OID, 11u);
    EXPECT_EQ(info.SerialNumber, 12u);
    EXPECT_EQ(info.DownstreamPort, 0u);
    EXPECT_EQ(info.HardwareId, u"hw");
    EXPECT_EQ(info.Catalog, u"cat");
    EXPECT_EQ(info.PortLabel, u"port");
    EXPECT_EQ(info.DisplayName, u"disp");
    EXPECT_EQ(info.Address, u"addr");
    EXPECT_EQ(info.PrivateAddress, u"priv");
    EXPECT_EQ(info.Path, u"W!D\\N");
    EXPECT_EQ(info.Icon, u"icon");
    EXPECT_EQ(info.Name, u"N");
    // The host record fills no CIP path, so it stays absent here, whereas a null host text becomes
    // an empty one.
    EXPECT_FALSE(info.CIPPath);
}

TEST(SNodeInfo, NullAndUnconvertibleTextsBecomeEmptyTexts) {
    _NodeInfo node{};
    // These two bytes are not valid UTF-8, so the conversion fails. The other text pointers stay
    // null from the value initialisation, and both causes must end in the same empty text.
    node.catalog = const_cast<char*>("\xFF\xFE");
    const SNodeInfo info(node);
    for (const auto* text :
         {&info.Address, &info.PrivateAddress, &info.HardwareId, &info.DisplayName, &info.Catalog,
          &info.PortLabel, &info.Path, &info.Icon}) {
        EXPECT_EQ(*text, u"");
    }
    // Path is an empty text here, but the name derived from it is absent, not empty.
    EXPECT_FALSE(info.Name);
}

TEST(SNodeInfo, BagAndNameListHaveTheirOwnOrdersAndTypedValues) {
    const std::vector<std::u16string> names = {
        u"Type",        u"Address",       u"PrivateAddress", u"DownStreamPort",
        u"HardwareID",  u"Catalog",       u"Display",        u"PortLabel",
        u"HasChildren", u"IsUserCreated", u"IsIncomingPort", u"Path",
        u"CIPPath",     u"Oid",           u"SerialNumber",   u"Icon"};
    EXPECT_EQ(SNodeInfo::PropertiesNames(), names);

    // A default record has absent texts, which the bag shows as monostate. That differs from a
    // record built from null host texts, whose texts are present and empty.
    const SNodeInfo empty;
    std::vector<std::u16string> keys;
    for (const auto& [key, value] : empty.PropertiesBag()) {
        keys.push_back(key);
        const bool number =
            key == u"Type" || key == u"Oid" || key == u"SerialNumber" || key == u"DownStreamPort";
        // Only HasChildren, IsUserCreated and IsIncomingPort start this way; HardwareID and Icon
        // do not match either prefix.
        const bool flag = key.starts_with(u"Has") || key.starts_with(u"Is");
        if (number) {
            // std::get throws if the variant holds another type, so this line checks the type as
            // well as the value.
            EXPECT_EQ(std::get<uint32_t>(value), 0u) << ToUtf8(key);
        } else if (flag) {
            EXPECT_FALSE(std::get<bool>(value)) << ToUtf8(key);
        } else {
            EXPECT_TRUE(std::holds_alternative<std::monostate>(value)) << ToUtf8(key);
        }
    }
    // The bag and the name list differ in one swapped pair, so a position in one must not be used
    // as an index into the other.
    std::vector<std::u16string> bagOrder = names;
    std::swap(bagOrder[3], bagOrder[4]);  // HardwareID before DownStreamPort
    EXPECT_EQ(keys, bagOrder);

    SNodeInfo node;
    node.CIPPath = u"DRV! 1 0";
    // Each call builds a bag of its own: a change to the first must reach neither the second nor
    // the record.
    auto first = node.PropertiesBag();
    auto second = node.PropertiesBag();
    first.Set(u"CIPPath", std::u16string(u"changed"));
    EXPECT_EQ(std::get<std::u16string>(*second.Find(u"CIPPath")), u"DRV! 1 0");
    EXPECT_EQ(node.CIPPath, u"DRV! 1 0");
}

// Every release, in order, so that tests can check order and count.
std::mutex releasedMutex;
// The pointers are already freed when tests look at them, so they may only be compared, never
// followed.
std::vector<void*> released;
// Frees with std::free, which matches the std::calloc of the node arrays below. A null pointer is
// recorded too, and freeing it does nothing.
void recordRelease(void* memory) {
    std::lock_guard hold(releasedMutex);
    released.push_back(memory);
    std::free(memory);
}

// The list is global and outlives each test, so SetUp empties it before the recorder is installed.
class Release : public ::testing::Test {
protected:
    void SetUp() override {
        released.clear();
        platform::SetHostMemoryReleaser(&recordRelease);
    }
    void TearDown() override { platform::SetHostMemoryReleaser(nullptr); }
};

TEST_F(Release, EveryTextThenTheArrayOnceInOrderAndRecordsOwnTheirCopies) {
    // calloc zeroes the fields that are not set below. FetchNodeResults takes over the array and
    // its texts, so the test frees nothing itself.
    auto* nodes = static_cast<_NodeInfo*>(std::calloc(2, sizeof(_NodeInfo)));
    std::vector<void*> expected;
    for (int i = 0; i < 2; ++i) {
        auto& n = nodes[i];
        n.hardwareId = hostText("hw");
        n.catalog = hostText("cat");
        // The second node has a null label, which still takes its place in the expected list as a
        // null entry.
        n.portLabel = i == 0 ? hostText("port") : nullptr;
        n.displayName = hostText("disp");
        n.address = hostText("addr");
        n.privateAddress = hostText("priv");
        n.path = hostText("W!D\\N");
        n.icon = hostText("icon");
        // This is the order of release, not the order of the assignments above. The pointers are
        // noted now because the array that holds them is gone after the fetch. Two nodes give 2 *
        // 8 texts, and the array makes 17 entries.
        expected.insert(expected.end(), {n.hardwareId, n.displayName, n.portLabel, n.catalog,
                                         n.address, n.path, n.icon, n.privateAddress});
    }
    // The array comes last, since the pointers to the texts are read from it.
    expected.push_back(nodes);
    const auto records = SNodeInfo::FetchNodeResults(nodes, 2);
    EXPECT_EQ(released, expected);  // a null text is handed over and does nothing
    ASSERT_EQ(records.size(), 2u);
    // The host memory is already freed here, so the text can only come from the record's own copy.
    EXPECT_EQ(records[1].Path, u"W!D\\N");
    EXPECT_EQ(records[1].PortLabel, u"");
}

TEST_F(Release, CountZeroStillReleasesTheArrayAndNullArrayGivesNothing) {
    auto* nodes = static_cast<_NodeInfo*>(std::calloc(1, sizeof(_NodeInfo)));
    EXPECT_TRUE(SNodeInfo::FetchNodeResults(nodes, 0).empty());
    EXPECT_EQ(released, std::vector<void*>{nodes});
    // Forgets the first release, so that the last check sees only what the null array caused.
    released.clear();
    // With a null array the count of 5 must be ignored: no record is read and nothing is handed to
    // the releaser.
    EXPECT_TRUE(SNodeInfo::FetchNodeResults(nullptr, 5).empty());
    EXPECT_TRUE(released.empty());
}

}  // namespace
}  // namespace VeskWrapper
