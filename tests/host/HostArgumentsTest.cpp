// Every entry point with the arguments callers get wrong: before initialisation, null
// pointers, overlong paths, small buffers, and handles that are not live.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "HostCalls.h"

using namespace hostcalls;

namespace {

void DTL_CALL ignoreCompletion(uint32_t, uint32_t) {}

// One call of each entry point with plausible arguments; `handles` supplies live ones.
struct EntryCall {
    const char* name;
    // Status and pointer results are both brought to uint32_t, so one loop can compare them all.
    std::function<uint32_t(dtsa_type*, target*)> call;  // the status it answers
};

// For entry points that return a pointer and report their status through an out parameter. It
// starts from 0, so an error the library never wrote cannot be a leftover of an earlier call.
uint32_t creationError(const std::function<void*(uint32_t*)>& create) {
    uint32_t error = 0;
    void* made = create(&error);
    EXPECT_EQ(made, nullptr);
    return error;
}

// Holds the thirteen entry points other than DTL_INIT_QMX_EX. The names are also data: the test of
// dead handles picks by them the calls that take a handle, so renaming an entry or adding one
// means looking there too.
std::vector<EntryCall> everyEntryPoint() {
    // Static, so the buffers stay valid should a message be accepted after all and answered once
    // the lambda has returned; the lambdas can also use them without a capture.
    static uint8_t reply[8];
    static uint32_t replyLength;
    // The first byte counts the 16-bit words that follow: 2 words, the four bytes 20 01 24 01,
    // which in CIP name class 1, instance 1.
    static const uint8_t ioi[] = {0x02, 0x20, 0x01, 0x24, 0x01};
    return {
        {"GET_CHILDREN",
         [](dtsa_type*, target*) {
             uint32_t count = 0;
             _NodeInfo* nodes = nullptr;
             return static_cast<uint32_t>(DTL_KELPO_GET_CHILDREN("", 0, 0, &count, &nodes));
         }},
        {"EXPLORE_PATH",
         [](dtsa_type*, target*) {
             uint32_t result = 0;
             return static_cast<uint32_t>(DTL_KELPO_EXPLORE_PATH(1, "", 100, &result));
         }},
        {"DRIVER_LIST_EX",
         [](dtsa_type*, target*) {
             dtldriver_ex records[DTL_MAX_DRIVERS];
             uint32_t count = 0;
             return static_cast<uint32_t>(DTL_DRIVER_LIST_EX(records, &count, 5000));
         }},
        {"SetDriverListEntryType",
         [](dtsa_type*, target*) {
             dtldriver_ex records[1];
             return static_cast<uint32_t>(DTL_SetDriverListEntryType(records, 2));
         }},
        {"CreateDtsaFromPathString",
         [](dtsa_type*, target*) {
             return creationError(
                 [](uint32_t* e) { return DTL_CreateDtsaFromPathString("SIM-1! 18 9", e, 1); });
         }},
        {"CreateTargetFromPathString",
         [](dtsa_type*, target*) {
             return creationError(
                 [](uint32_t* e) { return DTL_CreateTargetFromPathString("SIM-1! 18 9", e, 1); });
         }},
        {"CreateDtsaFromTarget",
         [](dtsa_type*, target* t) {
             return creationError([t](uint32_t* e) { return DTL_CreateDtsaFromTarget(t, e); });
         }},
        {"GetTargetSrvrName_s",
         [](dtsa_type*, target* t) {
             char name[64];
             return static_cast<uint32_t>(DTL_GetTargetSrvrName_s(t, name, sizeof name));
         }},
        {"GetTargetDrvrName_s",
         [](dtsa_type*, target* t) {
             // Room for "SIM-1" and its terminator, so the size gives no reason to refuse.
             char name[16];
             return static_cast<uint32_t>(DTL_GetTargetDrvrName_s(t, name, sizeof name));
         }},
        {"ASA_MSG_CB",
         [](dtsa_type* d, target*) {
             // Capacity on entry, possibly changed by the call, so it is set anew each time.
             replyLength = sizeof reply;
             return static_cast<uint32_t>(DTL_ASA_MSG_CB(d, 1, ioi, nullptr, 0, reply, &replyLength,
                                                         nullptr, nullptr, 100, ignoreCompletion,
                                                         0));
         }},
        {"DestroyDtsa",
         [](dtsa_type* d, target*) { return static_cast<uint32_t>(DTL_DestroyDtsa(d)); }},
        {"DestroyTarget",
         [](dtsa_type*, target* t) { return static_cast<uint32_t>(DTL_DestroyTarget(t)); }},
        {"UNINIT", [](dtsa_type*, target*) { return static_cast<uint32_t>(DTL_UNINIT(0)); }},
    };
}

TEST(ArgumentsTest, EveryEntryPointAnswersNotInitialised) {
    ScopedConfig builtIn;
    // Handles made while initialised are stale once uninitialised.
    ASSERT_EQ(DTL_INIT_QMX_EX(0, DTL_MAX_DRIVERS, 0), DTL_SUCCESS);
    // Both handles must be made before DTL_UNINIT: calls with null would leave it open whether the
    // state or the pointer was refused.
    dtsa_type* d = dtsa("SIM-1! 18 9");
    uint32_t error = 0;
    target* t = DTL_CreateTargetFromPathString("SIM-1! 18 9", &error, 1);
    ASSERT_NE(d, nullptr);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(DTL_UNINIT(0), DTL_SUCCESS);
    for (const auto& entry : everyEntryPoint()) {
        EXPECT_EQ(entry.call(d, t), static_cast<uint32_t>(DTL_E_NOT_INITIALIZED)) << entry.name;
    }
}

// Builds four kinds of bad handle besides null and passes each to the calls that take one, while
// the library is initialised, so that only the handle can be the reason to refuse.
TEST(ArgumentsTest, HandlesThatAreNotLiveAreRefusedWithoutBeingTouched) {
    ScopedConfig builtIn;
    ASSERT_EQ(DTL_INIT_QMX_EX(0, DTL_MAX_DRIVERS, 0), DTL_SUCCESS);
    // From a session that has ended: the second initialisation below must not bring it back to
    // life.
    dtsa_type* stale = dtsa("SIM-1! 18 9");
    uint32_t error = 0;
    target* staleTarget = DTL_CreateTargetFromPathString("SIM-1! 18 9", &error, 1);
    ASSERT_EQ(DTL_UNINIT(0), DTL_SUCCESS);
    ASSERT_EQ(DTL_INIT_QMX_EX(0, DTL_MAX_DRIVERS, 0), DTL_SUCCESS);

    dtsa_type* destroyed = dtsa("SIM-1! 18 9");
    target* destroyedTarget = DTL_CreateTargetFromPathString("SIM-1! 18 9", &error, 1);
    ASSERT_EQ(DTL_DestroyDtsa(destroyed), DTL_SUCCESS);
    ASSERT_EQ(DTL_DestroyTarget(destroyedTarget), DTL_SUCCESS);
    // Pointers the library never made: into a caller's buffer, and arbitrary bits.
    alignas(8) static unsigned char junk[256];
    std::memset(junk, 0xFF, sizeof junk);
    auto* garbage = reinterpret_cast<dtsa_type*>(junk);
    auto* garbageTarget = reinterpret_cast<target*>(junk + 8);
    // Not the address of an object; a library that read through it would most likely crash, and
    // the test with it.
    auto* wild = reinterpret_cast<dtsa_type*>(uintptr_t{0x10});

    struct Pair {
        const char* name;
        dtsa_type* d;
        target* t;
    };
    for (const auto& [name, d, t] :
         {Pair{"stale", stale, staleTarget}, Pair{"destroyed", destroyed, destroyedTarget},
          Pair{"garbage", garbage, garbageTarget},
          Pair{"wild", wild, reinterpret_cast<target*>(wild)}, Pair{"null", nullptr, nullptr}}) {
        for (const auto& entry : everyEntryPoint()) {
            std::string which = entry.name;
            // UNINIT must be skipped also because it would end the session for the handles that
            // follow. The search for "FromPathString" covers both creators by path and leaves
            // CreateDtsaFromTarget in, which does take a handle.
            if (which == "UNINIT" || which == "GET_CHILDREN" || which == "EXPLORE_PATH" ||
                which == "DRIVER_LIST_EX" || which == "SetDriverListEntryType" ||
                which.find("FromPathString") != std::string::npos) {
                continue;  // these take no handle
            }
            EXPECT_EQ(entry.call(d, t), static_cast<uint32_t>(DTL_E_INVALID_ARGUMENT))
                << name << " " << which;
        }
    }
    // A stale handle was released by its destroy call: it is unknown from then on.
    EXPECT_EQ(DTL_DestroyDtsa(stale), DTL_E_INVALID_ARGUMENT);
    DTL_UNINIT(0);
}

// One initialised session and one live address for each test. If an ASSERT in SetUp fails,
// GoogleTest skips the test body but still runs TearDown, possibly with live null, which
// DTL_DestroyDtsa refuses.
class InitialisedTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(DTL_INIT_QMX_EX(0, DTL_MAX_DRIVERS, 0), DTL_SUCCESS);
        live = dtsa("SIM-1! 18 9 49 48 46 49 48 46 48 46 53 0");
        ASSERT_NE(live, nullptr);
    }
    void TearDown() override {
        DTL_DestroyDtsa(live);
        DTL_UNINIT(0);
    }
    // A member, so it is in place before SetUp initialises the library and goes only after
    // TearDown.
    ScopedConfig builtIn;
    dtsa_type* live = nullptr;
};

TEST_F(InitialisedTest, NullPointersAreRefused) {
    // Not 0, so the check below shows that a refused call clears it.
    uint32_t count = 7;
    _NodeInfo* nodes = nullptr;
    uint32_t result = 0;
    uint32_t error = 0;
    EXPECT_EQ(DTL_KELPO_GET_CHILDREN(nullptr, 0, 0, &count, &nodes), DTL_E_INVALID_ARGUMENT);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(DTL_KELPO_GET_CHILDREN("", 0, 0, nullptr, &nodes), DTL_E_INVALID_ARGUMENT);
    EXPECT_EQ(DTL_KELPO_GET_CHILDREN("", 0, 0, &count, nullptr), DTL_E_INVALID_ARGUMENT);
    // Not a null pointer but a browse value that is refused; DTL_KELPO_EXPLORE_PATH below has its
    // path type 2 refused likewise.
    EXPECT_EQ(DTL_KELPO_GET_CHILDREN("", 2, 0, &count, &nodes), DTL_E_INVALID_ARGUMENT);
    EXPECT_EQ(DTL_KELPO_EXPLORE_PATH(1, nullptr, 0, &result), DTL_E_INVALID_ARGUMENT);
    EXPECT_EQ(DTL_KELPO_EXPLORE_PATH(1, "", 0, nullptr), DTL_E_INVALID_ARGUMENT);
    EXPECT_EQ(DTL_KELPO_EXPLORE_PATH(2, "", 0, &result), DTL_E_INVALID_ARGUMENT);
    EXPECT_EQ(DTL_DRIVER_LIST_EX(nullptr, &count, 0), DTL_E_INVALID_ARGUMENT);
    dtldriver_ex records[DTL_MAX_DRIVERS];
    EXPECT_EQ(DTL_DRIVER_LIST_EX(records, nullptr, 0), DTL_E_INVALID_ARGUMENT);
    EXPECT_EQ(DTL_SetDriverListEntryType(nullptr, 2), DTL_E_INVALID_ARGUMENT);
    EXPECT_EQ(DTL_CreateDtsaFromPathString(nullptr, &error, 1), nullptr);
    EXPECT_EQ(error, static_cast<uint32_t>(DTL_E_INVALID_ARGUMENT));
    EXPECT_EQ(DTL_CreateTargetFromPathString(nullptr, &error, 1), nullptr);
    EXPECT_EQ(DTL_CreateDtsaFromPathString("SIM-1! 18 9", nullptr, 1), nullptr);
    EXPECT_EQ(DTL_CreateTargetFromPathString("SIM-1! 18 9", nullptr, 1), nullptr);
    target* t = DTL_CreateTargetFromPathString("SIM-1! 18 9", &error, 1);
    EXPECT_EQ(DTL_CreateDtsaFromTarget(t, nullptr), nullptr);
    EXPECT_EQ(DTL_GetTargetDrvrName_s(t, nullptr, 16), DTL_E_INVALID_ARGUMENT);
    char name[16];
    EXPECT_EQ(DTL_GetTargetDrvrName_s(t, name, 0), DTL_E_INVALID_ARGUMENT);
    DTL_DestroyTarget(t);
}

TEST_F(InitialisedTest, NamesThatDoNotFitAreRefused) {
    uint32_t error = 0;
    target* t = DTL_CreateTargetFromPathString("SIM-1! 18 9", &error, 1);
    char name[5] = {'x', 'x', 'x', 'x', 'x'};
    EXPECT_EQ(DTL_GetTargetDrvrName_s(t, name, 5), DTL_E_BUFFER_TOO_SMALL);  // "SIM-1" + 0
    EXPECT_EQ(name[0], '\0');
    char fits[6];
    EXPECT_EQ(DTL_GetTargetDrvrName_s(t, fits, 6), DTL_SUCCESS);
    EXPECT_STREQ(fits, "SIM-1");
    // Holds the terminator only, so any server name that is not empty is too long for it.
    char one[1] = {'x'};
    EXPECT_EQ(DTL_GetTargetSrvrName_s(t, one, 1), DTL_E_BUFFER_TOO_SMALL);
    EXPECT_EQ(one[0], '\0');
    DTL_DestroyTarget(t);
}

struct SendCase {
    const char* name;
    std::function<DTL_RETVAL(dtsa_type*)> send;
};

// InitialisedTest already derives from ::testing::Test, so the parameter comes through
// WithParamInterface; TestWithParam would bring in a second Test base.
class SendArgumentsTest : public InitialisedTest, public ::testing::WithParamInterface<SendCase> {};

TEST_P(SendArgumentsTest, IsRefusedAndNeverCompletes) {
    EXPECT_EQ(GetParam().send(live), DTL_E_INVALID_ARGUMENT);
}

uint8_t gReply[16];
uint32_t gLength = sizeof gReply;
uint8_t gExt[4];
uint32_t gExtLength = 4;
const uint8_t kIoi[] = {0x02, 0x20, 0x01, 0x24, 0x01};
// One byte over the limit, so sizeof gData is the smallest length that is too long.
uint8_t gData[DTL_MAX_REQUEST_DATA + 1];

// Passes its arguments on unchanged, so each case can spoil just one of them. The two lengths are
// set first because they carry the capacities in and an earlier call may have changed them.
DTL_RETVAL sendWith(dtsa_type* d, int32_t service, const uint8_t* ioi, const uint8_t* data,
                    uint32_t dataLength, uint8_t* reply, uint32_t* length, uint8_t* ext,
                    uint32_t* extLength, DTL_CIP_COMPLETION completion) {
    gLength = sizeof gReply;
    gExtLength = 4;
    return DTL_ASA_MSG_CB(d, service, ioi, data, dataLength, reply, length, ext, extLength, 100,
                          completion, 0);
}

void DTL_CALL failIfCalled(uint32_t, uint32_t) {
    ADD_FAILURE() << "a refused request completed";
}

// Null is refused where the matching length promises room or bytes: nullReplyWithCapacity offers
// 16 bytes of reply at a null pointer, nullDataWithLength 2 bytes of data,
// nullExtendedAreaWithCapacity 4. A null data pointer with length 0, as in nullIoi, is not what is
// being tested.
INSTANTIATE_TEST_SUITE_P(
    Send, SendArgumentsTest,
    ::testing::Values(SendCase{"nullIoi",
                               [](dtsa_type* d) {
                                   return sendWith(d, 1, nullptr, nullptr, 0, gReply, &gLength,
                                                   gExt, &gExtLength, failIfCalled);
                               }},
                      SendCase{"nullCompletion",
                               [](dtsa_type* d) {
                                   return sendWith(d, 1, kIoi, nullptr, 0, gReply, &gLength, gExt,
                                                   &gExtLength, nullptr);
                               }},
                      SendCase{"nullReplyLength",
                               [](dtsa_type* d) {
                                   return sendWith(d, 1, kIoi, nullptr, 0, gReply, nullptr, gExt,
                                                   &gExtLength, failIfCalled);
                               }},
                      SendCase{"nullReplyWithCapacity",
                               [](dtsa_type* d) {
                                   return sendWith(d, 1, kIoi, nullptr, 0, nullptr, &gLength, gExt,
                                                   &gExtLength, failIfCalled);
                               }},
                      SendCase{"nullDataWithLength",
                               [](dtsa_type* d) {
                                   return sendWith(d, 1, kIoi, nullptr, 2, gReply, &gLength, gExt,
                                                   &gExtLength, failIfCalled);
                               }},
                      SendCase{"dataTooLong",
                               [](dtsa_type* d) {
                                   return sendWith(d, 1, kIoi, gData, sizeof gData, gReply,
                                                   &gLength, gExt, &gExtLength, failIfCalled);
                               }},
                      SendCase{"nullExtendedAreaWithCapacity",
                               [](dtsa_type* d) {
                                   return sendWith(d, 1, kIoi, nullptr, 0, gReply, &gLength,
                                                   nullptr, &gExtLength, failIfCalled);
                               }},
                      SendCase{"serviceWithReplyBit",
                               [](dtsa_type* d) {
                                   // 0x81 is service 1 with the top bit, 0x80, which marks a reply
                                   // in CIP.
                                   return sendWith(d, 0x81, kIoi, nullptr, 0, gReply, &gLength,
                                                   gExt, &gExtLength, failIfCalled);
                               }},
                      SendCase{"negativeService",
                               [](dtsa_type* d) {
                                   return sendWith(d, -1, kIoi, nullptr, 0, gReply, &gLength, gExt,
                                                   &gExtLength, failIfCalled);
                               }}),
    [](const auto& c) { return std::string(c.param.name); });

TEST_F(InitialisedTest, OverlongPathsAreRefusedWithoutReadingBeyondTheLimit) {
    // Exactly DTL_MAX_PATH characters and no terminator within reach: the library must stop.
    std::vector<char> unterminated(DTL_MAX_PATH, 'x');
    // With its terminator this fills exactly DTL_MAX_PATH bytes. It passes the length check and
    // fails only at lookup, which is why the status expected differs.
    std::string longest(DTL_MAX_PATH - 1, 'x');  // the longest accepted: an unknown path
    uint32_t error = 0;
    uint32_t count = 0;
    uint32_t result = 0;
    _NodeInfo* nodes = nullptr;
    struct Case {
        const char* text;
        DTL_RETVAL status;
    };
    for (auto [text, status] : {Case{unterminated.data(), DTL_E_PATH_TOO_LONG},
                                Case{longest.c_str(), DTL_E_UNKNOWN_PATH}}) {
        EXPECT_EQ(DTL_KELPO_GET_CHILDREN(text, 0, 0, &count, &nodes), status);
        EXPECT_EQ(DTL_KELPO_EXPLORE_PATH(1, text, 0, &result), status);
        EXPECT_EQ(DTL_CreateDtsaFromPathString(text, &error, 1), nullptr);
        EXPECT_EQ(error, static_cast<uint32_t>(status));
        EXPECT_EQ(DTL_CreateTargetFromPathString(text, &error, 1), nullptr);
        EXPECT_EQ(error, static_cast<uint32_t>(status));
    }
}

TEST_F(InitialisedTest, ASecondInitialisationKeepsTheFirst) {
    EXPECT_EQ(DTL_INIT_QMX_EX(0, DTL_MAX_DRIVERS, 0), DTL_SUCCESS);
    // The handle from SetUp still gets an answer, so the second call has not replaced the session
    // it belongs to.
    Reply r = call(live, 0x01, {0x02, 0x20, 0x01, 0x24, 0x01});
    EXPECT_EQ(r.status, DTL_SUCCESS);
}

TEST(ArgumentsTest, MaxDriversCapsTheDriverList) {
    TempDir dir;
    ScopedConfig config(dir.write("config.json", R"({"drivers": [
        {"name": "SIM-1", "type": "SIM"}, {"name": "SIM-2", "type": "SIM"}]})"));
    // The second argument is the cap: two drivers configured, one allowed.
    ASSERT_EQ(DTL_INIT_QMX_EX(0, 1, 0), DTL_SUCCESS);
    dtldriver_ex records[1];
    uint32_t count = 0;
    // Too small, yet not empty-handed: the one record that fits is filled in, and count says how
    // many there are.
    EXPECT_EQ(DTL_DRIVER_LIST_EX(records, &count, 5000), DTL_E_BUFFER_TOO_SMALL);
    EXPECT_EQ(count, 1u);
    EXPECT_STREQ(records[0].driverName, "SIM-1");
    DTL_UNINIT(0);
}

}  // namespace
