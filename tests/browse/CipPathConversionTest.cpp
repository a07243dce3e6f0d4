// Browse path to CIP path text through the host library's target functions.
#include <gtest/gtest.h>

#include <cstdio>

#include "BrowseProviderTestAccess.h"
#include "FakeHost.h"
#include "HostNodes.h"

namespace VeskWrapper {
namespace {

using Access = BrowseProviderTestAccess;

// A target that names its driver DRV-1 and whose address record is `route`.
class Conversion : public ::testing::Test {
protected:
    void SetUp() override {
        provider = &BrowseProvider::Instance();
        fakehost::reset();
        auto& h = fakehost::hooks();
        // The hooks read the fixture's members when they are called, not when they are installed.
        // A test can therefore change an error, a status or the route after SetUp and the next
        // conversion sees it. An error of 0 goes with a handle, any other with null.
        h.createTarget = [this](const char*, uint32_t* error, uint32_t) {
            *error = targetError;
            return targetError == 0 ? reinterpret_cast<target*>(&targetToken) : nullptr;
        };
        h.serverName = [this](target*, char* buffer, uint32_t capacity) {
            // This name must not turn up in the converted text, which starts with the driver's
            // name.
            snprintf(buffer, capacity, "server");
            return serverStatus;
        };
        h.driverName = [this](target*, char* buffer, uint32_t capacity) {
            snprintf(buffer, capacity, "DRV-1");
            return driverStatus;
        };
        h.createDtsaFromTarget = [this](target*, uint32_t* error) {
            *error = dtsaError;
            return dtsaError == 0 ? &route : nullptr;
        };
    }

    std::vector<std::string> calls() { return fakehost::callNames(); }

    BrowseProvider* provider = nullptr;
    // Only its address is used, as a target handle that the hooks never look into.
    int targetToken = 0;
    uint32_t targetError = 0;
    DTL_RETVAL serverStatus = 0;
    DTL_RETVAL driverStatus = 0;
    uint32_t dtsaError = 0;
    dtsa_type route = testing::routeRecord(DTL_DTSA_KIND_CIP_ROUTE, 4, {1, 0, 2, 3});
};

// The calls of a conversion that gets as far as an address record. They are the same whether the
// record is then converted or refused, because both objects have to be released either way.
const std::vector<std::string> kFullSequence = {
    "DTL_CreateTargetFromPathString", "DTL_GetTargetSrvrName_s", "DTL_GetTargetDrvrName_s",
    "DTL_CreateDtsaFromTarget",       "DTL_DestroyDtsa",         "DTL_DestroyTarget"};

TEST_F(Conversion, RouteBytesBecomeDecimalNumbersAfterTheDriverName) {
    struct Row {
        int32_t count;
        std::vector<uint8_t> bytes;
        std::u16string text;
    };
    // 140 route bytes of 9 give the six characters of "DRV-1!" and 140 times " 9", 286 characters
    // in all.
    std::u16string longest = u"DRV-1!";
    for (int i = 0; i < 140; ++i) {
        longest += u" 9";
    }
    // The route is read in pairs of bytes, so an odd last one is dropped: a count of 5 over 1, 0,
    // 2, 3, 7 gives "1 0 2 3". A count of zero or below gives no numbers, but the driver name and
    // its exclamation mark still make a valid result, unlike the empty text of a failure.
    const std::vector<Row> rows = {{4, {1, 0, 2, 3}, u"DRV-1! 1 0 2 3"},
                                   {5, {1, 0, 2, 3, 7}, u"DRV-1! 1 0 2 3"},
                                   {2, {18, 255}, u"DRV-1! 18 255"},
                                   {0, {}, u"DRV-1!"},
                                   {-3, {1, 2}, u"DRV-1!"},
                                   {140, std::vector<uint8_t>(140, 9), longest}};
    for (const Row& row : rows) {
        // The hook hands out the address of route, so assigning a new record is enough; the hooks
        // need no change.
        route = testing::routeRecord(DTL_DTSA_KIND_CIP_ROUTE, row.count, row.bytes);
        EXPECT_EQ(provider->ConvertOstrelPathToCIPPath(u"W!DRV-1\\dev"), row.text) << row.count;
    }
}

TEST_F(Conversion, SuccessDestroysTheHandleBeforeTheTarget) {
    EXPECT_EQ(provider->ConvertOstrelPathToCIPPath(u"W!DRV-1\\dev"), u"DRV-1! 1 0 2 3");
    EXPECT_EQ(calls(), kFullSequence);
    const auto recorded = fakehost::calls();
    EXPECT_EQ(recorded[0].text, "W!DRV-1\\dev");
    EXPECT_EQ(recorded[0].numbers, std::vector<uint64_t>{1});  // flags
    // The sizes of the two name buffers, 64 for the server and 16 for the driver.
    EXPECT_EQ(recorded[1].numbers[1], 64u);
    EXPECT_EQ(recorded[2].numbers[1], 16u);
}

// Each row fails one step, and its call list shows what must be released by then. Without a target
// there is nothing to destroy. After a failed name or handle only the target is destroyed. A
// record refused for its kind or its count costs both the handle and the target. The flag is
// expected for 19 alone, whether it came from creating the target or the handle; 34 and 36 at the
// same steps leave it clear.
TEST_F(Conversion, FailuresReleaseWhatWasCreatedAndOnlyNineteenAsksForAReset) {
    struct Row {
        const char* name;
        uint32_t targetError;
        DTL_RETVAL serverStatus;
        DTL_RETVAL driverStatus;
        uint32_t dtsaError;
        uint32_t kind;
        int32_t count;
        std::vector<std::string> calls;
        bool resetNeeded;
    };
    const std::vector<std::string> upToTarget = {"DTL_CreateTargetFromPathString"};
    const std::vector<std::string> serverFails = {"DTL_CreateTargetFromPathString",
                                                  "DTL_GetTargetSrvrName_s", "DTL_DestroyTarget"};
    const std::vector<std::string> driverFails = {"DTL_CreateTargetFromPathString",
                                                  "DTL_GetTargetSrvrName_s",
                                                  "DTL_GetTargetDrvrName_s", "DTL_DestroyTarget"};
    const std::vector<std::string> dtsaFails = {
        "DTL_CreateTargetFromPathString", "DTL_GetTargetSrvrName_s", "DTL_GetTargetDrvrName_s",
        "DTL_CreateDtsaFromTarget", "DTL_DestroyTarget"};
    for (const Row& row : {
             Row{"target 19", 19, 0, 0, 0, 110, 4, upToTarget, true},
             Row{"target other", 34, 0, 0, 0, 110, 4, upToTarget, false},
             Row{"server name", 0, 33, 0, 0, 110, 4, serverFails, false},
             Row{"driver name", 0, 0, 33, 0, 110, 4, driverFails, false},
             Row{"handle 19", 0, 0, 0, 19, 110, 4, dtsaFails, true},
             Row{"handle other", 0, 0, 0, 36, 110, 4, dtsaFails, false},
             Row{"kind", 0, 0, 0, 0, 111, 4, kFullSequence, false},
             Row{"count beyond the record", 0, 0, 0, 0, 110, 142, kFullSequence, false},
         }) {
        fakehost::reset();
        // Installs the hooks again after the reset. SetUp does not touch the error, status and
        // route members, so each of them has to be assigned from the row below, or the value of
        // the previous row would stay in force.
        SetUp();
        targetError = row.targetError;
        serverStatus = row.serverStatus;
        driverStatus = row.driverStatus;
        dtsaError = row.dtsaError;
        route.kind = row.kind;
        route.routeByteCount = row.count;
        // Whatever step failed, the caller sees the same empty text; the cause shows only in the
        // calls and the flag.
        EXPECT_EQ(provider->ConvertOstrelPathToCIPPath(u"W!DRV-1\\dev"), u"") << row.name;
        EXPECT_EQ(calls(), row.calls) << row.name;
        EXPECT_EQ(Access::resetNeeded(*provider), row.resetNeeded) << row.name;
        // Cleared for the next row, which may expect false and works on the same provider.
        Access::resetNeeded(*provider) = false;
    }
}

TEST_F(Conversion, PathsWithoutBackslashAbsentOrUninitialisedNeverReachTheHost) {
    EXPECT_EQ(provider->ConvertOstrelPathToCIPPath(u"W!DRV-1"), u"");
    EXPECT_EQ(provider->ConvertOstrelPathToCIPPath(std::nullopt), u"");
    // The x marks the buffer, so that a write by one of the two refused calls, even of an empty
    // text, would be noticed.
    char16_t out[1024] = {u'x'};
    EXPECT_FALSE(Access::ConvertPrivate(*provider, nullptr, out));
    EXPECT_FALSE(Access::ConvertPrivate(*provider, u"W!D\\x", nullptr));
    EXPECT_EQ(out[0], u'x');  // not written on failure
    // The path below does have a backslash, so here it is the flag alone that keeps the conversion
    // from the host.
    Access::initialized(*provider) = false;
    EXPECT_EQ(provider->ConvertOstrelPathToCIPPath(u"W!DRV-1\\dev"), u"");
    Access::initialized(*provider) = true;
    EXPECT_TRUE(fakehost::calls().empty());
}

TEST_F(Conversion, AResetAskedForByOneRecordRunsBeforeTheNext) {
    std::vector<SNodeInfo> records(3);
    records[0].Path = u"W!DRV-1";  // no backslash: keeps an absent CIP path
    records[1].Path = u"W!DRV-1\\a";
    records[2].Path = u"W!DRV-1\\b";
    records[0].CIPPath = std::nullopt;
    // Counts the targets asked for. The first record never gets that far, so number 1 belongs to
    // records[1], which meets 19, and number 2 to records[2], which succeeds.
    int created = 0;
    fakehost::hooks().createTarget = [&](const char*, uint32_t* error, uint32_t) {
        *error = ++created == 1 ? 19 : 0;
        return *error == 0 ? reinterpret_cast<target*>(&targetToken) : nullptr;
    };
    provider->FillSNodeInfosWithCipPath(records);
    EXPECT_FALSE(records[0].CIPPath);
    // The record that met 19 is not tried again after the reset. Its CIP path is absent, not an
    // empty text.
    EXPECT_FALSE(records[1].CIPPath);
    EXPECT_EQ(records[2].CIPPath, u"DRV-1! 1 0 2 3");
    auto names = calls();
    // The reset, DTL_UNINIT and then DTL_INIT_QMX_EX, must come directly after the failed
    // creation. Run only after the whole list, it would come too late for records[2].
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 3),
              (std::vector<std::string>{"DTL_CreateTargetFromPathString", "DTL_UNINIT",
                                        "DTL_INIT_QMX_EX"}));
}

TEST_F(Conversion, CacheIsTheProvidersOwnMapAndOutlivesAReset) {
    auto& cache = provider->DevicesCipPathCache();
    cache[u"dev"] = u"DRV-1! 1 0";
    Access::resetNeeded(*provider) = true;
    Access::ResetDtl(*provider);
    // Compares addresses, not contents: a reset must neither replace nor copy the map, since
    // callers may still hold the reference they were given.
    EXPECT_EQ(&provider->DevicesCipPathCache(), &cache);
    EXPECT_EQ(cache.at(u"dev"), u"DRV-1! 1 0");
}

}  // namespace
}  // namespace VeskWrapper
