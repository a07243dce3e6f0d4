// The test networks under networks/test behave as their descriptions script them. Each
// scripted sequence runs once per process, so each is used by one test only.
#include <gtest/gtest.h>

#include "HostCalls.h"

using namespace hostcalls;

namespace {

// Ends in a slash, so file names and "bad/" are appended to it directly.
const std::string kTestNetworks = std::string(NETWORKS_DIR) + "/test/";
// The first byte counts the path in 16-bit words, as in kLinks: 0x02 stands for the four bytes
// that follow, class 0x01 and instance 0x01.
const Bytes kIdentity{0x02, 0x20, 0x01, 0x24, 0x01};

// The config member is constructed before SetUp initialises the library and destroyed after
// TearDown has uninitialised it, so it outlives each initialised period.
class TestNetworksTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed ASSERT in SetUp makes gtest skip the test body, but TearDown still runs.
        ASSERT_EQ(DTL_INIT_QMX_EX(0, DTL_MAX_DRIVERS, 0), DTL_SUCCESS);
        ws = workstation();
    }
    void TearDown() override { DTL_UNINIT(0); }

    std::string path(const std::string& driverAndBelow) const { return ws + "!" + driverAndBelow; }

    // Makes and destroys its own handle for each request, so cases share no handle. The null check
    // is an EXPECT because ASSERT macros do not compile in a function that returns a value.
    Reply ask(const std::string& device, uint8_t service, const Bytes& ioi, uint32_t timeout) {
        dtsa_type* d = dtsa(path(device));
        EXPECT_NE(d, nullptr) << device;
        Reply r = call(d, service, ioi, 271, timeout);
        DTL_DestroyDtsa(d);
        return r;
    }

    ScopedConfig config{kTestNetworks + "config.json"};
    std::string ws;
};

TEST_F(TestNetworksTest, OffersThePlantAndTheTestDrivers) {
    dtldriver_ex records[DTL_MAX_DRIVERS];
    uint32_t count = 0;
    ASSERT_EQ(DTL_DRIVER_LIST_EX(records, &count, 5000), DTL_SUCCESS);
    // Must stay an ASSERT: the loop below indexes names, which has four entries, by this count.
    ASSERT_EQ(count, 4u);
    const char* names[] = {"SIM-1", "MSG-1", "BRW-1", "RST-1"};
    for (uint32_t i = 0; i < count; ++i) {
        EXPECT_STREQ(records[i].driverName, names[i]);
    }
}

TEST_F(TestNetworksTest, ChildrenStatusSequences) {
    // Keeps the status of each call in order, so a comparison checks both where a sequence changes
    // and what it settles on.
    auto statuses = [&](const std::string& node, int calls) {
        std::vector<DTL_RETVAL> seen;
        for (int i = 0; i < calls; ++i) {
            seen.push_back(children(path(node)).status);
        }
        return seen;
    };
    // The fourth call shows that the success of the third one lasts.
    EXPECT_EQ(statuses("BRW-1\\10.40.0.1", 4), (std::vector<DTL_RETVAL>{24, 24, 0, 0}));
    // Twelve retries and one success make the 13 entries that the 13 calls must match.
    std::vector<DTL_RETVAL> busy(12, DTL_E_RETRY);
    busy.push_back(DTL_SUCCESS);
    EXPECT_EQ(statuses("BRW-1\\10.40.0.3", 13), busy);
}

// If initialising again rewound the script, the second request would meet the one-off error again
// instead of success.
TEST_F(TestNetworksTest, AOneOffNotInitialisedSurvivesTheReinitialisation) {
    EXPECT_EQ(children(path("BRW-1\\10.40.0.2")).status, DTL_E_NOT_INITIALIZED);
    ASSERT_EQ(DTL_UNINIT(0), DTL_SUCCESS);
    ASSERT_EQ(DTL_INIT_QMX_EX(0, DTL_MAX_DRIVERS, 0), DTL_SUCCESS);
    EXPECT_EQ(children(path("BRW-1\\10.40.0.2")).status, DTL_SUCCESS);
}

TEST_F(TestNetworksTest, AScanAnswersRetryUntilItEnds) {
    std::string slow = path("BRW-1\\10.40.0.4");
    EXPECT_EQ(children(slow, 0, 0).status, DTL_E_RETRY);   // starts the scan
    EXPECT_EQ(children(slow, 1, 10).status, DTL_E_RETRY);  // waits 10 ms of its 250
    // About 240 ms of the scan are left here, so 1000 ms leaves ample slack on a slow machine.
    auto c = children(slow, 1, 1000);                      // waits for the rest
    EXPECT_EQ(c.status, DTL_SUCCESS);
    EXPECT_EQ(c.nodes.size(), 1u);
    EXPECT_EQ(children(slow, 0, 0).status, DTL_SUCCESS);  // known from then on

    uint32_t found = 0;
    std::string chassis = path("BRW-1\\10.40.0.5");
    // The count is filled in even when the answer is DTL_E_RETRY. The second call reports the
    // total, 4, not the two nodes added since.
    EXPECT_EQ(DTL_KELPO_EXPLORE_PATH(1, chassis.c_str(), 10, &found), DTL_E_RETRY);
    EXPECT_EQ(found, 2u);  // the ports; the backplane's scan was still running
    EXPECT_EQ(DTL_KELPO_EXPLORE_PATH(1, chassis.c_str(), 1000, &found), DTL_SUCCESS);
    EXPECT_EQ(found, 4u);  // and the module with its port
}

// One request and its expected outcome. The name becomes part of the gtest name, so it must be
// unique and hold only letters, digits and underscores. ext holds raw bytes, low byte first:
// {0x18, 0x03} is the extended status 0x0318.
struct ScriptedReply {
    const char* name;
    const char* device;
    uint8_t service;
    Bytes ioi;
    uint32_t timeout;
    uint32_t status;
    Bytes ext;
};

class MessagingNetworkTest : public TestNetworksTest,
                             public ::testing::WithParamInterface<ScriptedReply> {};

TEST_P(MessagingNetworkTest, Answers) {
    const auto& c = GetParam();
    Reply r = ask(std::string("MSG-1\\") + c.device, c.service, c.ioi, c.timeout);
    // A time-out counts as completed too: the rows that expect DTL_E_TIMEOUT also pass this check.
    ASSERT_TRUE(r.completed);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.ext, c.ext);
}

// Three words: class 0xF6, instance 0 (the class itself), attribute 2.
const Bytes kLinks{0x03, 0x20, 0xF6, 0x24, 0x00, 0x30, 0x02};

// Some rows work as pairs. The two slow rows ask the same device and differ only in the time-out,
// 2000 against 30. The two vendor attribute rows show that silence depends on the attribute, 102
// against 101. In 0x401, 0x40F and 0x41F the low byte is the CIP general status.
INSTANTIATE_TEST_SUITE_P(
    Messaging, MessagingNetworkTest,
    ::testing::Values(
        ScriptedReply{"silent", "10.50.0.1", 0x01, kIdentity, 20, DTL_E_TIMEOUT, {}},
        ScriptedReply{"lateBeyondItsTimeOut", "10.50.0.2", 0x01, kIdentity, 10, 0, {}},
        ScriptedReply{"slowWithinItsTimeOut", "10.50.0.3", 0x01, kIdentity, 2000, 0, {}},
        ScriptedReply{"slowBeyondItsTimeOut", "10.50.0.3", 0x01, kIdentity, 30, DTL_E_TIMEOUT, {}},
        ScriptedReply{"routeToSelf", "10.50.0.4", 0x01, kIdentity, 2000, 0x401, {0x18, 0x03}},
        ScriptedReply{"securityRefusal", "10.50.0.5", 0x01, kIdentity, 2000, 0x401, {0x2D, 0x03}},
        ScriptedReply{"privilegedLinks", "10.50.0.6", 0x0E, kLinks, 2000, 0x40F, {}},
        ScriptedReply{"quietVendorAttribute",
                      "10.50.0.7",
                      0x0E,
                      {0x03, 0x20, 0x01, 0x24, 0x01, 0x30, 102},
                      20,
                      DTL_E_TIMEOUT,
                      {}},
        ScriptedReply{"otherVendorAttribute",
                      "10.50.0.7",
                      0x0E,
                      {0x03, 0x20, 0x01, 0x24, 0x01, 0x30, 101},
                      2000,
                      0,
                      {}},
        ScriptedReply{"vendorFailure",
                      "10.50.0.8",
                      0x0E,
                      {0x03, 0x20, 0x01, 0x24, 0x01, 0x30, 0x01},
                      2000,
                      0x41F,
                      {0x05, 0x01}}),
    [](const auto& c) { return std::string(c.param.name); });

// The restart comes after a set number of calls on this driver, so adding, removing or reordering
// a call before it shifts all that follows.
TEST_F(TestNetworksTest, ADriverRestartAnswersNotInitialisedUntilTheNextInitialisation) {
    std::string witness = path("RST-1\\10.60.0.1");
    EXPECT_EQ(children(path("RST-1")).status, DTL_SUCCESS);  // call 1
    dtsa_type* d = dtsa(witness);                            // call 2
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(call(d, 0x01, kIdentity).status, DTL_SUCCESS);  // call 3
    EXPECT_EQ(children(witness).status, DTL_SUCCESS);         // call 4
    // The request is refused when it is sent, so the test checks accepted rather than a completion
    // status.
    EXPECT_EQ(send(d, 0x01, kIdentity).accepted, DTL_E_NOT_INITIALIZED);
    uint32_t error = 0;
    EXPECT_EQ(DTL_CreateDtsaFromPathString(witness.c_str(), &error, 1), nullptr);
    EXPECT_EQ(error, static_cast<uint32_t>(DTL_E_NOT_INITIALIZED));
    EXPECT_EQ(children(path("RST-1")).status, DTL_E_NOT_INITIALIZED);
    EXPECT_EQ(children(path("SIM-1")).status, DTL_SUCCESS);  // other drivers carry on
    DTL_DestroyDtsa(d);

    ASSERT_EQ(DTL_UNINIT(0), DTL_SUCCESS);
    ASSERT_EQ(DTL_INIT_QMX_EX(0, DTL_MAX_DRIVERS, 0), DTL_SUCCESS);
    // Ten calls go well past the four that came before the restart, so a count that began again
    // would show up here.
    for (int i = 0; i < 10; ++i) {  // the restart happened; it does not come again
        EXPECT_EQ(children(path("RST-1")).status, DTL_SUCCESS);
    }
}

// Does not derive from TestNetworksTest, whose SetUp demands a successful initialisation.
class BadTestFileTest : public ::testing::TestWithParam<const char*> {};

TEST_P(BadTestFileTest, IsRefused) {
    ScopedConfig config(kTestNetworks + "bad/" + GetParam());
    TempDir dir;
    auto [status, errors] = initialiseCapturingErrors(dir);
    EXPECT_EQ(status, DTL_E_BAD_CONFIGURATION);
    // The network file named beside its configuration, with the system's separator.
    EXPECT_NE(errors.find("dtl_torve: " + kTestNetworks + "bad"), std::string::npos) << errors;
    // A refused configuration must leave the library uninitialised, not half started.
    EXPECT_EQ(children("").status, DTL_E_NOT_INITIALIZED);
}

// No name generator here: the file names contain dashes and dots, which gtest does not allow in
// test names, so the cases are numbered.
INSTANTIATE_TEST_SUITE_P(Bad, BadTestFileTest,
                         ::testing::Values("missing-network.json", "unknown-type.json",
                                           "bad-network.json", "not-json.json"));

}  // namespace
