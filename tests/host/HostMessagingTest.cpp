// Messaging through DTL_ASA_MSG_CB: the plant's answers to the queries callers make, CIP
// errors with extended status, time-outs, and where and when completions run.
#include <gtest/gtest.h>

#include <array>

#include "HostCalls.h"

using namespace hostcalls;

namespace {

// A network for the slow and failing cases, besides a plain device.
const char* kNetwork = R"json({"devices": [
  {"address": "10.0.0.1", "identity": [{"vendorId": 7, "deviceType": 2, "productCode": 3,
    "revision": [1, 0], "serialNumber": 1, "productName": "Plain"}],
   "ports": [{"number": 1, "label": "Backplane", "slot": 0, "backplane": {"modules": []}}]},
  {"address": "10.0.0.2", "identity": [{"vendorId": 7, "deviceType": 2, "productCode": 3,
    "revision": [1, 0], "serialNumber": 2, "productName": "Silent"}],
   "behaviour": {"noReply": true}},
  {"address": "10.0.0.3", "identity": [{"vendorId": 7, "deviceType": 2, "productCode": 3,
    "revision": [1, 0], "serialNumber": 3, "productName": "Slow"}],
   "behaviour": {"delayMs": 40}},
  {"address": "10.0.0.4", "identity": [{"vendorId": 7, "deviceType": 2, "productCode": 3,
    "revision": [1, 0], "serialNumber": 4, "productName": "Late"}],
   "behaviour": {"delayMs": 40, "late": true}},
  {"address": "10.0.0.5", "identity": [{"vendorId": 7, "deviceType": 2, "productCode": 3,
    "revision": [1, 0], "serialNumber": 5, "productName": "Refusing"}],
   "behaviour": {"error": {"status": 1, "extended": ["0x032D", 7, 8]}}}
]})json";

// The first byte counts the 16-bit words that follow: 2 words, hence 4 bytes. They are CIP logical
// segments, 0x20 for a class and 0x24 for an instance, so this addresses class 1, instance 1.
const Bytes kIdentity{0x02, 0x20, 0x01, 0x24, 0x01};

// Tests against the built-in plant. Each test initialises the library afresh and uninitialises it
// afterwards, so no request or handle carries over to the next.
class PlantMessagingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(DTL_INIT_QMX_EX(0, DTL_MAX_DRIVERS, 0), DTL_SUCCESS);
        ws = workstation();
    }
    void TearDown() override { DTL_UNINIT(0); }

    Reply ask(const std::string& device, uint8_t service, const Bytes& ioi,
              uint32_t capacity = 271) {
        dtsa_type* d = dtsa(ws + "!SIM-1\\" + device);
        EXPECT_NE(d, nullptr) << device;
        Reply r = call(d, service, ioi, capacity);
        DTL_DestroyDtsa(d);
        EXPECT_EQ(r.accepted, DTL_SUCCESS);
        EXPECT_TRUE(r.completed);
        return r;
    }

    // As a member it is constructed before SetUp initialises the library and destroyed only after
    // TearDown has uninitialised it.
    ScopedConfig builtIn;
    std::string ws;
};

// One query and its expected answer. The data is only a prefix of the reply, so a row with empty
// data says nothing about the reply's content.
struct QueryCase {
    const char* name;
    const char* device;
    uint8_t service;
    Bytes ioi;
    uint32_t status;
    Bytes data;  // the reply's first bytes
};

// WithParamInterface adds the parameter to the existing fixture; TestWithParam would bring in a
// second ::testing::Test base.
class PlantQueryTest : public PlantMessagingTest,
                       public ::testing::WithParamInterface<QueryCase> {};

TEST_P(PlantQueryTest, AnswersAsTheDescriptionSays) {
    const auto& c = GetParam();
    Reply r = ask(c.device, c.service, c.ioi);
    EXPECT_EQ(r.status, c.status);
    // This has to be an ASSERT: with a reply shorter than the expected prefix, the range built on
    // the next line would run past its end.
    ASSERT_GE(r.data.size(), c.data.size());
    EXPECT_EQ(Bytes(r.data.begin(), r.data.begin() + c.data.size()), c.data);
    if (c.status != DTL_SUCCESS) {
        EXPECT_TRUE(r.ext.empty());
    }
}

// Puts a CIP general status into the library's status, so cip(0x14) is DTL_E_CIP_BASE with 0x14 in
// its low bits.
constexpr uint32_t cip(uint8_t general) {
    return DTL_E_CIP_BASE | general;
}

// Numbers in replies have their low byte first: 0xB7, 0x04 is 0x04B7, or 1207. Service 0x01 reads
// all attributes and 0x0E a single one, whose number follows 0x30 and makes the path three words
// long. Instance 0 addresses the class itself: identityInstances reads revision 1 and highest
// instance 4, which is why noFifthComponent asks for instance 5. The host name row gives the
// length 11 but compares only the first five characters.
INSTANTIATE_TEST_SUITE_P(
    Plant, PlantQueryTest,
    ::testing::Values(
        // Vendor 1207, device type 12, product 166, revision 5.2, status 0x0034.
        QueryCase{"identityAll",
                  "10.10.0.5",
                  0x01,
                  kIdentity,
                  0,
                  {0xB7, 0x04, 0x0C, 0x00, 0xA6, 0x00, 5, 2, 0x34, 0x00}},
        QueryCase{"subMinorRevision",
                  "10.10.0.5",
                  0x0E,
                  {0x03, 0x20, 0x01, 0x24, 0x01, 0x30, 102},
                  0,
                  {3, 0, 0, 0}},
        QueryCase{"hardwareRevision",
                  "10.10.0.5",
                  0x0E,
                  {0x03, 0x20, 0x01, 0x24, 0x01, 0x30, 101},
                  0,
                  {2, 1}},
        QueryCase{"moduleIdentity",
                  "10.10.0.5\\Backplane\\0",
                  0x0E,
                  {0x03, 0x20, 0x01, 0x24, 0x01, 0x30, 0x02},
                  0,
                  {14, 0}},
        QueryCase{"bridgedDrive",
                  "10.10.0.5\\Backplane\\4\\A\\192.168.1.21",
                  0x0E,
                  {0x03, 0x20, 0x01, 0x24, 0x01, 0x30, 0x06},
                  0,
                  {0x21, 0xC0, 0x71, 0x0B}},
        QueryCase{"missingVendorAttribute",
                  "10.10.0.32",
                  0x0E,
                  {0x03, 0x20, 0x01, 0x24, 0x01, 0x30, 102},
                  cip(0x14),
                  {}},
        QueryCase{"refusedVendorAttribute",
                  "10.10.0.32",
                  0x0E,
                  {0x03, 0x20, 0x01, 0x24, 0x01, 0x30, 101},
                  cip(0x0F),
                  {}},
        QueryCase{"majorFault",
                  "10.10.0.31",
                  0x0E,
                  {0x03, 0x20, 0x01, 0x24, 0x01, 0x30, 0x05},
                  0,
                  {0x25, 0x04}},
        QueryCase{"identityInstances",
                  "10.10.0.40",
                  0x01,
                  {0x02, 0x20, 0x01, 0x24, 0x00},
                  0,
                  {1, 0, 4, 0}},
        QueryCase{"secondComponentIndication",
                  "10.10.0.40",
                  0x0E,
                  {0x03, 0x20, 0x01, 0x24, 0x02, 0x30, 100},
                  0,
                  {1, 0, 0, 0}},
        QueryCase{
            "noFifthComponent", "10.10.0.40", 0x01, {0x02, 0x20, 0x01, 0x24, 0x05}, cip(0x05), {}},
        QueryCase{
            "twoLinks", "10.10.0.20", 0x0E, {0x03, 0x20, 0xF6, 0x24, 0x00, 0x30, 0x02}, 0, {2, 0}},
        QueryCase{"secondLinkActive",
                  "10.10.0.20",
                  0x0E,
                  {0x03, 0x20, 0xF6, 0x24, 0x02, 0x30, 0x02},
                  0,
                  {0x0F, 0, 0, 0}},
        QueryCase{"secondLinkDown",
                  "10.10.0.21",
                  0x0E,
                  {0x03, 0x20, 0xF6, 0x24, 0x02, 0x30, 0x02},
                  0,
                  {0, 0, 0, 0}},
        QueryCase{"noLinkOnIoModule",
                  "10.10.0.5\\Backplane\\2",
                  0x0E,
                  {0x03, 0x20, 0xF6, 0x24, 0x00, 0x30, 0x02},
                  cip(0x05),
                  {}},
        QueryCase{"securityConfigured",
                  "10.10.0.30",
                  0x0E,
                  {0x03, 0x20, 0x5E, 0x24, 0x01, 0x30, 0x01},
                  0,
                  {2}},
        QueryCase{"securityFactoryDefault",
                  "10.10.0.5",
                  0x0E,
                  {0x03, 0x20, 0x5E, 0x24, 0x01, 0x30, 0x01},
                  0,
                  {0}},
        QueryCase{"securityAbsent",
                  "10.10.0.10",
                  0x0E,
                  {0x03, 0x20, 0x5E, 0x24, 0x01, 0x30, 0x01},
                  cip(0x05),
                  {}},
        QueryCase{"tcpIpHostName",
                  "10.10.0.5",
                  0x0E,
                  {0x03, 0x20, 0xF5, 0x24, 0x01, 0x30, 0x06},
                  0,
                  {11, 0, 'e', 'b', '2', '0', '0'}},
        QueryCase{"unknownService", "10.10.0.5", 0x4B, kIdentity, cip(0x08), {}}),
    [](const auto& c) { return std::string(c.param.name); });

TEST_F(PlantMessagingTest, AReplyDueAtOnceIsWrittenAndCompletedBeforeTheSendReturns) {
    dtsa_type* d = dtsa(ws + "!SIM-1\\10.10.0.5");
    ASSERT_NE(d, nullptr);
    Sent sent = send(d, 0x01, kIdentity);
    ASSERT_EQ(sent.accepted, DTL_SUCCESS);
    {
        // There is deliberately no wait before this check, since waiting would hide a completion
        // that came after the send had returned. The thread must be the sender's own for the same
        // reason.
        std::lock_guard hold(sent.pending->mutex);
        EXPECT_EQ(sent.pending->completions, 1);
        EXPECT_EQ(sent.pending->thread, std::this_thread::get_id());
    }
    Reply r = call(d, 0x01, kIdentity);
    EXPECT_EQ(r.status, DTL_SUCCESS);
    // The 15 bytes are vendor, device type, product code, revision and status at 2 each, the
    // serial number at 4, and 1 for the name's length. With 25 characters of name this makes 40.
    EXPECT_EQ(r.data.size(), 15u + 25u);  // fixed fields, name length, "TV EB-200 Ethernet Bridge"
    EXPECT_TRUE(r.ext.empty());
    DTL_DestroyDtsa(d);
}

// Completion functions that each send the next request of a chain, from inside the send of
// the request before.
struct ChainLink {
    // The final comparison covers all 271 bytes, so the 231 behind a 40-byte reply have to match
    // between links as well.
    Bytes reply = Bytes(271, 0xEE);
    // Holds the buffer's capacity when the request is sent and the reply's length once it has
    // completed.
    uint32_t replyLength = 271;
    int completions = 0;
    uint32_t status = 0;
};
// The index sent names the link being sent. The completion advances it, not the sender, because
// the completion can run before the send returns.
struct Chain {
    dtsa_type* dtsa = nullptr;
    std::array<ChainLink, 4> links;
    size_t sent = 0;
};
// A completion receives only a 32-bit parameter, too small for a pointer on 64-bit systems, so the
// chain is reached from here and the parameter carries the link's index. It must be set before the
// first send.
Chain* gChain = nullptr;

void DTL_CALL sendNextOfChain(uint32_t param, uint32_t status);

// The index is passed by value when the call is made, so completions nested inside this call can
// advance chain.sent without changing which link this request belongs to. Each link has its own
// reply buffer and length, because earlier sends are still on the stack while later ones write.
DTL_RETVAL sendLink(Chain& chain) {
    ChainLink& link = chain.links[chain.sent];
    uint8_t none = 0;
    return DTL_ASA_MSG_CB(chain.dtsa, 0x01, kIdentity.data(), &none, 0, link.reply.data(),
                          &link.replyLength, nullptr, nullptr, 2000, sendNextOfChain,
                          static_cast<uint32_t>(chain.sent));
}

void DTL_CALL sendNextOfChain(uint32_t param, uint32_t status) {
    ChainLink& link = gChain->links.at(param);
    ++link.completions;
    link.status = status;
    // The counter becomes 1, 2 and 3, each sending the next link, and at 4 the chain ends. By then
    // four sends are nested inside one another.
    if (++gChain->sent < gChain->links.size()) {
        EXPECT_EQ(sendLink(*gChain), DTL_SUCCESS);
    }
}

TEST_F(PlantMessagingTest, ACompletionFunctionMaySendAgainFromInsideTheSend) {
    Chain chain;
    chain.dtsa = dtsa(ws + "!SIM-1\\10.10.0.5");
    ASSERT_NE(chain.dtsa, nullptr);
    gChain = &chain;
    ASSERT_EQ(sendLink(chain), DTL_SUCCESS);
    // Nothing is waited for: the whole chain has to finish inside the first call.
    EXPECT_EQ(chain.sent, chain.links.size());
    for (const ChainLink& link : chain.links) {
        EXPECT_EQ(link.completions, 1);
        EXPECT_EQ(link.status, DTL_SUCCESS);
        ASSERT_EQ(link.replyLength, 40u);
        EXPECT_EQ(link.reply, chain.links[0].reply);  // no answer overwrote the one before
    }
    // The chain is local to this test, so the pointer must not outlive it.
    gChain = nullptr;
    DTL_DestroyDtsa(chain.dtsa);
}

TEST_F(PlantMessagingTest, AReplyLargerThanTheBufferIsCutAndReported) {
    Reply r = ask("10.10.0.5", 0x01, kIdentity, 4);
    // The request is accepted and completes. The first 4 of the reply's 40 bytes are delivered,
    // and only the status tells that the rest was dropped.
    EXPECT_EQ(r.status, DTL_E_BUFFER_TOO_SMALL);
    EXPECT_EQ(r.data, (Bytes{0xB7, 0x04, 0x0C, 0x00}));
}

TEST_F(PlantMessagingTest, RoutingFailuresCarryTheirExtendedStatus) {
    // Slot 5 of the bridge's chassis is empty.
    dtsa_type* d = dtsa("SIM-1! 18 9 49 48 46 49 48 46 48 46 53 0 1 5");
    // In the path text, 18 is port 2 with the flag for a long address, 9 is the address length,
    // and the next nine numbers are the characters of 10.10.0.5. The 0 pads the odd length to a
    // whole word, and "1 5" goes on through port 1 to slot 5.
    ASSERT_NE(d, nullptr);
    Reply r = call(d, 0x01, kIdentity);
    EXPECT_EQ(r.status, cip(0x01));
    EXPECT_EQ(r.ext, (Bytes{0x12, 0x03}));
    // A route that leaves the workstation for no device.
    dtsa_type* nowhere = dtsa("SIM-1! 18 9 49 48 46 57 57 46 48 46 53 0");
    // The characters here spell 10.99.0.5. Creating a DTSA does not check that its route leads
    // anywhere, so this one and the empty route below are both created, and fail only when a
    // request is sent.
    ASSERT_NE(nowhere, nullptr);
    EXPECT_EQ(call(nowhere, 0x01, kIdentity).status, DTL_E_CONNECTION_FAILED);
    dtsa_type* empty = dtsa("SIM-1!");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(call(empty, 0x01, kIdentity).status, DTL_E_CONNECTION_FAILED);
    for (dtsa_type* x : {d, nowhere, empty}) {
        DTL_DestroyDtsa(x);
    }
}

// Tests against the scripted network above, for timing and errors. The configuration is held by
// pointer because its file has to be written in SetUp first. It is declared after dir, so it is
// destroyed before the directory it refers to.
class ScriptedMessagingTest : public ::testing::Test {
protected:
    void SetUp() override {
        config = std::make_unique<ScopedConfig>(configFor(dir, kNetwork));
        ASSERT_EQ(DTL_INIT_QMX_EX(0, DTL_MAX_DRIVERS, 0), DTL_SUCCESS);
        ws = workstation();
    }
    void TearDown() override { DTL_UNINIT(0); }

    // The caller owns the result and must destroy it.
    dtsa_type* device(const std::string& address) {
        dtsa_type* d = dtsa(ws + "!SIM-1\\" + address);
        EXPECT_NE(d, nullptr);
        return d;
    }

    TempDir dir;
    std::unique_ptr<ScopedConfig> config;
    std::string ws;
};

TEST_F(ScriptedMessagingTest, CipErrorsCarryAsManyExtendedWordsAsFit) {
    dtsa_type* d = device("10.0.0.5");
    Reply r = call(d, 0x01, kIdentity);
    EXPECT_EQ(r.status, cip(0x01));
    // The script's 0x032D arrives as 0x2D, 0x03 and its 7 as 7, 0; the third word, 8, is dropped.
    EXPECT_EQ(r.ext, (Bytes{0x2D, 0x03, 7, 0}));  // two of the three words fit in 4 bytes
    // The last argument is the room for extended status in bytes. Three bytes hold one whole word,
    // so the length must be 2: a word is never split.
    Sent narrow = send(d, 0x01, kIdentity, 271, 2000, 3);
    ASSERT_TRUE(narrow.wait());
    EXPECT_EQ(narrow.pending->extLength, 2u);
    DTL_DestroyDtsa(d);
}

TEST_F(ScriptedMessagingTest, ASilentDeviceTimesOutAfterTheRequestsTimeOut) {
    dtsa_type* d = device("10.0.0.2");
    auto start = std::chrono::steady_clock::now();
    Reply r = call(d, 0x01, kIdentity, 271, 30);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.status, DTL_E_TIMEOUT);
    EXPECT_TRUE(r.data.empty());
    EXPECT_TRUE(r.ext.empty());
    // Only the lower bound is checked, so a busy machine that wakes the test late does not fail
    // it.
    EXPECT_GE(took, std::chrono::milliseconds(30));
    DTL_DestroyDtsa(d);
}

TEST_F(ScriptedMessagingTest, ADelayBeyondTheTimeOutTimesOutUnlessTheDeviceAnswersLate) {
    dtsa_type* slow = device("10.0.0.3");
    // The device takes 40 ms, so a time-out of 10 ms expires first, while 200 ms leaves enough
    // time.
    EXPECT_EQ(call(slow, 0x01, kIdentity, 271, 10).status, DTL_E_TIMEOUT);
    EXPECT_EQ(call(slow, 0x01, kIdentity, 271, 200).status, DTL_SUCCESS);
    dtsa_type* late = device("10.0.0.4");
    auto start = std::chrono::steady_clock::now();
    Reply r = call(late, 0x01, kIdentity, 271, 10);
    EXPECT_EQ(r.status, DTL_SUCCESS);
    // The late device also takes 40 ms, but its reply is delivered despite the 10 ms time-out. The
    // elapsed time shows that the call waited for it.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(40));
    // Index 14 is the length byte in front of the name.
    EXPECT_EQ(r.data[14], 4);  // "Late"
    DTL_DestroyDtsa(slow);
    DTL_DestroyDtsa(late);
}

TEST_F(ScriptedMessagingTest, AReplyDueLaterCompletesOnALibraryThread) {
    dtsa_type* slow = device("10.0.0.3");
    Reply r = call(slow, 0x01, kIdentity);
    EXPECT_EQ(r.status, DTL_SUCCESS);
    EXPECT_EQ(r.data[14], 4);  // "Slow"
    // The reply is due 40 ms after the send, so it cannot complete inside the send as an immediate
    // one does, and the completion must come from another thread.
    EXPECT_NE(r.thread, std::this_thread::get_id());
    DTL_DestroyDtsa(slow);
}

TEST_F(ScriptedMessagingTest, CompletionsComeInTheOrderTheyAreDue) {
    dtsa_type* slow = device("10.0.0.3");
    dtsa_type* plain = device("10.0.0.1");
    // The slow request goes first, so completing in the order of sending would fail this test.
    Sent first = send(slow, 0x01, kIdentity);
    Sent second = send(plain, 0x01, kIdentity);
    ASSERT_TRUE(second.wait());
    {
        std::lock_guard hold(first.pending->mutex);
        // The lock is needed because the completion updates this count from another thread. The
        // reply of the slow device is not due until 40 ms after its send, so the count is still 0.
        EXPECT_EQ(first.pending->completions, 0);
    }
    ASSERT_TRUE(first.wait());
    DTL_DestroyDtsa(slow);
    DTL_DestroyDtsa(plain);
}

}  // namespace
