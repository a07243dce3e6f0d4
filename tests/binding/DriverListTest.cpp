// The driver list, read from the host library's records.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "BrowseProviderTestAccess.h"
#include "FakeHost.h"

namespace VeskWrapper {
namespace {

using Access = BrowseProviderTestAccess;

// Builds a record whose numbers all derive from the id, so a value read from the wrong field or
// slot shows up: id 2 gives 102, 202 and 302.
dtldriver_ex driverRecord(uint16_t id, const std::string& server, const std::string& name,
                          const std::string& alias) {
    dtldriver_ex record{};
    record.type = static_cast<uint16_t>(100 + id);
    // Differs from every number the tests expect, so it cannot pass for a neighbouring field.
    record.reserved0 = 0xFFFF;
    record.mfgMask = static_cast<uint16_t>(200 + id);
    record.networkType = static_cast<uint16_t>(300 + id);
    record.driverId = id;
    // The record starts zeroed, so a shorter text ends in a zero byte. One that fills its field
    // has no terminator, and a longer one is cut to the field.
    std::memcpy(record.serverName, server.data(),
                std::min(server.size(), sizeof record.serverName));
    std::memcpy(record.driverName, name.data(), std::min(name.size(), sizeof record.driverName));
    std::memcpy(record.driverAlias, alias.data(),
                std::min(alias.size(), sizeof record.driverAlias));
    return record;
}

// Makes the fake host write these records and report a count that is given separately, so a test
// can let the two disagree. The hook holds copies, because it runs after this function has
// returned.
void scriptDrivers(std::vector<dtldriver_ex> records, uint32_t reportedCount) {
    fakehost::hooks().driverList = [records, reportedCount](dtldriver_ex* buffer, uint32_t* count,
                                                            uint32_t) {
        std::copy(records.begin(), records.end(), buffer);
        *count = reportedCount;
        return DTL_SUCCESS;
    };
}

// The provider is one object shared by all tests in the process, so each test starts by resetting
// the fake host, which drops the hooks and recorded calls of the test before.
class DriverList : public ::testing::Test {
protected:
    void SetUp() override {
        provider = &BrowseProvider::Instance();
        fakehost::reset();
    }
    BrowseProvider* provider = nullptr;
};

// Checks different fields in different slots, so a wrong record size or a repeated slot would be
// noticed. The call log then shows that the entry type is set on the very buffer the list call
// fills.
TEST_F(DriverList, ThreeRecordsInBufferOrderEachFromItsOwnSlot) {
    scriptDrivers(
        {driverRecord(1, "srv-a", "SIM-1", "first"), driverRecord(2, "srv-b", "SIM-2", ""),
         driverRecord(3, "srv-c", "ENIP-1", "third")},
        3);
    const auto drivers = provider->GetDriverList();
    ASSERT_EQ(drivers.size(), 3u);
    EXPECT_EQ(drivers[1].Type, 102);
    EXPECT_EQ(drivers[1].MfgMask, 202);
    EXPECT_EQ(drivers[1].NetworkType, 302);
    EXPECT_EQ(drivers[1].DriverID, 2);
    EXPECT_EQ(drivers[0].DriverName, u"SIM-1");
    EXPECT_EQ(drivers[2].ServerName, u"srv-c");
    EXPECT_EQ(drivers[2].DriverAlias, u"third");
    EXPECT_EQ(drivers[1].DriverAlias, u"");  // empty, not absent
    EXPECT_EQ(fakehost::callNames(),
              (std::vector<std::string>{"DTL_SetDriverListEntryType", "DTL_DRIVER_LIST_EX"}));
    const auto calls = fakehost::calls();
    EXPECT_EQ(calls[0].numbers[1], 2u);                   // entry type
    EXPECT_EQ(calls[1].numbers[0], calls[0].numbers[0]);  // the same buffer
    EXPECT_EQ(calls[1].numbers[1], 5000u);
}

TEST_F(DriverList, ZeroRecordsGiveTheEmptySequence) {
    scriptDrivers({}, 0);
    EXPECT_TRUE(provider->GetDriverList().empty());
}

// The 64 letters leave no zero byte in the field, so the reader has to stop at the field's end
// instead of running on into the text that follows.
TEST_F(DriverList, FullLengthServerNameStopsAtItsField) {
    scriptDrivers({driverRecord(1, std::string(64, 'S'), "DRV", "")}, 1);
    const auto drivers = provider->GetDriverList();
    ASSERT_EQ(drivers.size(), 1u);
    EXPECT_EQ(drivers[0].ServerName, std::u16string(64, u'S'));
    EXPECT_EQ(drivers[0].DriverName, u"DRV");
}

// The buffer is completely filled but the host reports 100000 records; following that count would
// read far beyond the buffer.
TEST_F(DriverList, ReportedCountBeyondTheBufferIsClampedToIt) {
    std::vector<dtldriver_ex> full(DTL_MAX_DRIVERS, driverRecord(5, "s", "d", "a"));
    scriptDrivers(full, 100000);
    EXPECT_EQ(provider->GetDriverList().size(), static_cast<size_t>(DTL_MAX_DRIVERS));
}

// One failure case: the status each of the two host calls returns, and the calls expected to be
// made before the provider gives up.
struct FailingCall {
    const char* name;
    DTL_RETVAL entryTypeStatus;
    DTL_RETVAL listStatus;
    std::vector<std::string> expectedCalls;
};

// GoogleTest finds this overload by argument-dependent lookup and shows a row by its name in
// failure messages.
void PrintTo(const FailingCall& row, std::ostream* out) {
    *out << row.name;
}

class DriverListFailure : public DriverList, public ::testing::WithParamInterface<FailingCall> {};

TEST_P(DriverListFailure, GivesTheEmptySequenceAndLeavesTheFlagsAlone) {
    const auto& row = GetParam();
    // Capturing the row by reference works because the parameter outlives the test body, and the
    // next SetUp resets the hooks.
    fakehost::hooks().setDriverListEntryType = [&](dtldriver_ex*, uint16_t) {
        return row.entryTypeStatus;
    };
    // The count is set even when the call fails, so an empty result must come from checking the
    // status, not from a count of zero.
    fakehost::hooks().driverList = [&](dtldriver_ex*, uint32_t* count, uint32_t) {
        *count = 3;
        return row.listStatus;
    };
    EXPECT_TRUE(provider->GetDriverList().empty());
    EXPECT_EQ(fakehost::callNames(), row.expectedCalls);
    // This holds for status 19 as well: a failed driver list does not request a reset.
    EXPECT_FALSE(Access::resetNeeded(*provider));
    EXPECT_TRUE(Access::initialized(*provider));
}

// A refused entry type ends the operation before the list call, so its row expects one call; the
// other two rows get through to the list call and fail there.
INSTANTIATE_TEST_SUITE_P(
    Rows, DriverListFailure,
    ::testing::Values(
        FailingCall{"EntryTypeRefused", 33, 0, {"DTL_SetDriverListEntryType"}},
        FailingCall{
            "ListNotInitialised", 0, 19, {"DTL_SetDriverListEntryType", "DTL_DRIVER_LIST_EX"}},
        FailingCall{"ListOtherError", 0, 35, {"DTL_SetDriverListEntryType", "DTL_DRIVER_LIST_EX"}}),
    [](const auto& row) { return std::string(row.param.name); });

// The texts are absent here, unlike those of a record read from the host, where an unused field
// gives an empty text.
TEST(DriverInfo, ParameterlessHasZerosAndAbsentTexts) {
    const DriverInfo info;
    EXPECT_EQ(info.Type + info.MfgMask + info.NetworkType + info.DriverID, 0);
    EXPECT_FALSE(info.ServerName || info.DriverName || info.DriverAlias);
}

// Each text converts separately, so a failure empties its own field and leaves the ones before and
// after it intact.
TEST(DriverInfo, UnconvertibleTextIsEmptyAndOthersUnaffected) {
    dtldriver_ex record = driverRecord(1, "ok", "x", "alias");
    record.driverName[0] = static_cast<char>(0xFF);  // no character in the tests' code page
    const DriverInfo info(record);
    EXPECT_EQ(info.ServerName, u"ok");
    EXPECT_EQ(info.DriverName, u"");
    EXPECT_EQ(info.DriverAlias, u"alias");
}

}  // namespace
}  // namespace VeskWrapper
