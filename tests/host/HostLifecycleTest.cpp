// Uninitialisation with requests in flight, completions that call back into the library,
// and many threads using the library while another keeps re-initialising it.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <random>

#include "HostCalls.h"

using namespace hostcalls;

namespace {

const char* kNetwork = R"json({"devices": [
  {"address": "10.0.0.1", "identity": [{"vendorId": 7, "deviceType": 12, "productCode": 3,
    "revision": [1, 0], "serialNumber": 1, "productName": "Bridge"}],
   "ports": [{"number": 1, "label": "Backplane", "slot": 0, "backplane": {"modules": [
     {"slot": 1, "identity": [{"vendorId": 7, "deviceType": 7, "productCode": 4,
       "revision": [1, 0], "serialNumber": 11, "productName": "Module"}]}]}}]},
  {"address": "10.0.0.2", "identity": [{"vendorId": 7, "deviceType": 2, "productCode": 3,
    "revision": [1, 0], "serialNumber": 2, "productName": "Silent"}],
   "behaviour": {"noReply": true}},
  {"address": "10.0.0.3", "identity": [{"vendorId": 7, "deviceType": 2, "productCode": 3,
    "revision": [1, 0], "serialNumber": 3, "productName": "Slow"}],
   "behaviour": {"delayMs": 5}}
]})json";

const Bytes kIdentity{0x02, 0x20, 0x01, 0x24, 0x01};

class LifecycleTest : public ::testing::Test {
protected:
    void SetUp() override {
        config = std::make_unique<ScopedConfig>(configFor(dir, kNetwork));
        ASSERT_EQ(DTL_INIT_QMX_EX(0, DTL_MAX_DRIVERS, 0), DTL_SUCCESS);
        ws = workstation();
    }
    void TearDown() override { DTL_UNINIT(0); }

    std::string device(const std::string& address) const { return ws + "!SIM-1\\" + address; }

    TempDir dir;
    std::unique_ptr<ScopedConfig> config;
    std::string ws;
};

TEST_F(LifecycleTest, UninitCancelsPendingRequestsOnTheCallingThread) {
    dtsa_type* silent = dtsa(device("10.0.0.2"));
    std::vector<Sent> sent;
    for (int i = 0; i < 3; ++i) {
        sent.push_back(send(silent, 0x01, kIdentity, 271, 60000));
        ASSERT_EQ(sent.back().accepted, DTL_SUCCESS);
    }
    ASSERT_EQ(DTL_UNINIT(0), DTL_SUCCESS);
    for (const auto& s : sent) {
        std::lock_guard hold(s.pending->mutex);  // completed before DTL_UNINIT returned
        EXPECT_EQ(s.pending->completions, 1);
        EXPECT_EQ(s.pending->status, static_cast<uint32_t>(DTL_E_CANCELLED));
        EXPECT_EQ(s.pending->thread, std::this_thread::get_id());
        EXPECT_EQ(s.pending->replyLength, 0u);
        EXPECT_EQ(s.pending->extLength, 0u);
    }
    // A fresh initialisation knows nothing of the old requests or handles.
    ASSERT_EQ(DTL_INIT_QMX_EX(0, DTL_MAX_DRIVERS, 0), DTL_SUCCESS);
    EXPECT_EQ(send(silent, 0x01, kIdentity).accepted, DTL_E_INVALID_ARGUMENT);
    DTL_DestroyDtsa(silent);
}

// A completion that blocks until released, so that DTL_UNINIT runs while it is in progress.
// Never destroyed: the completion may still be leaving it when the test ends.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool open = false;
};
Gate& gate() {
    static auto* single = new Gate();
    return *single;
}

void DTL_CALL blockingCompletion(uint32_t, uint32_t) {
    std::unique_lock hold(gate().mutex);
    gate().entered = true;
    gate().changed.notify_all();
    gate().changed.wait_for(hold, std::chrono::seconds(5), [] { return gate().open; });
}

TEST_F(LifecycleTest, UninitDoesNotWaitForACompletionInProgress) {
    dtsa_type* d = dtsa(device("10.0.0.1"));
    uint8_t reply[271];
    uint32_t length = sizeof reply;
    ASSERT_EQ(DTL_ASA_MSG_CB(d, 1, kIdentity.data(), nullptr, 0, reply, &length, nullptr, nullptr,
                             2000, blockingCompletion, 0),
              DTL_SUCCESS);
    Gate& g = gate();
    {
        std::unique_lock hold(g.mutex);
        ASSERT_TRUE(g.changed.wait_for(hold, std::chrono::seconds(5), [&] { return g.entered; }));
    }
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(DTL_UNINIT(0), DTL_SUCCESS);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    {
        std::lock_guard hold(g.mutex);
        EXPECT_FALSE(g.open);  // the completion was still running
        g.open = true;
    }
    g.changed.notify_all();
    DTL_DestroyDtsa(d);
}

#ifdef __linux__
// The threads of the process, as the kernel counts them.
size_t threadCount() {
    size_t count = 0;
    for ([[maybe_unused]] const auto& task :
         std::filesystem::directory_iterator("/proc/self/task")) {
        ++count;
    }
    return count;
}

// DTL_UNINIT ends the reply thread of each SIM driver before it returns, once that thread has
// nothing running, so that none is still ending when the process exits or unloads the library.
TEST(ReplyThreadTest, UninitEndsTheReplyThreads) {
    TempDir dir;
    ScopedConfig config(configFor(dir, kNetwork));
    // A first round lets the runtime start whatever threads of its own it starts lazily.
    ASSERT_EQ(DTL_INIT_QMX_EX(0, DTL_MAX_DRIVERS, 0), DTL_SUCCESS);
    ASSERT_EQ(DTL_UNINIT(0), DTL_SUCCESS);
    const size_t before = threadCount();
    ASSERT_EQ(DTL_INIT_QMX_EX(0, DTL_MAX_DRIVERS, 0), DTL_SUCCESS);
    dtsa_type* slow = dtsa(workstation() + "!SIM-1\\10.0.0.3");
    Sent sent = send(slow, 0x01, kIdentity, 271, 2000);
    ASSERT_EQ(sent.accepted, DTL_SUCCESS);
    EXPECT_GT(threadCount(), before);
    ASSERT_EQ(DTL_UNINIT(0), DTL_SUCCESS);
    EXPECT_LE(threadCount(), before);  // threads left by earlier tests may have ended meanwhile
    DTL_DestroyDtsa(slow);
}
#endif

// Completions that use the library: they would deadlock if it held a lock around them.
std::atomic<int> gReentered{0};
std::string gPath;

void DTL_CALL reenteringCompletion(uint32_t, uint32_t status) {
    uint32_t count = 0;
    _NodeInfo* nodes = nullptr;
    DTL_KELPO_GET_CHILDREN(gPath.c_str(), 0, 0, &count, &nodes);
    VeskWrapper::testing::releaseHostNodes(nodes, count);
    uint32_t error = 0;
    DTL_DestroyDtsa(DTL_CreateDtsaFromPathString(gPath.c_str(), &error, 1));
    if (status == DTL_E_CANCELLED) {
        DTL_INIT_QMX_EX(0, DTL_MAX_DRIVERS, 0);  // from within DTL_UNINIT's cancellation
    } else {
        DTL_UNINIT(0);  // from the library's own thread
    }
    ++gReentered;
}

TEST_F(LifecycleTest, CompletionsMayCallIntoTheLibrary) {
    gReentered = 0;
    gPath = device("10.0.0.1");
    dtsa_type* d = dtsa(gPath);
    uint8_t reply[271];
    uint32_t length = sizeof reply;
    ASSERT_EQ(DTL_ASA_MSG_CB(d, 1, kIdentity.data(), nullptr, 0, reply, &length, nullptr, nullptr,
                             2000, reenteringCompletion, 0),
              DTL_SUCCESS);
    for (int i = 0; i < 500 && gReentered == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(gReentered, 1);  // and it uninitialised the library
    EXPECT_EQ(send(d, 0x01, kIdentity).accepted, DTL_E_NOT_INITIALIZED);

    ASSERT_EQ(DTL_INIT_QMX_EX(0, DTL_MAX_DRIVERS, 0), DTL_SUCCESS);
    dtsa_type* silent = dtsa(device("10.0.0.2"));
    ASSERT_EQ(DTL_ASA_MSG_CB(silent, 1, kIdentity.data(), nullptr, 0, reply, &length, nullptr,
                             nullptr, 60000, reenteringCompletion, 0),
              DTL_SUCCESS);
    EXPECT_EQ(DTL_UNINIT(0), DTL_SUCCESS);
    EXPECT_EQ(gReentered, 2);
    EXPECT_EQ(hostcalls::children("").status, DTL_SUCCESS);  // re-initialised by the completion
    DTL_DestroyDtsa(d);
    DTL_DestroyDtsa(silent);
}

// Counts every completion per request key: each accepted request must complete exactly once.
struct Tally {
    std::mutex mutex;
    std::map<uint32_t, int> completions;
};
Tally* gTally = nullptr;

void DTL_CALL countingCompletion(uint32_t key, uint32_t) {
    std::lock_guard hold(gTally->mutex);
    ++gTally->completions[key];
}

TEST_F(LifecycleTest, ManyThreadsWhileAnotherKeepsReinitialising) {
    Tally tally;
    gTally = &tally;
    std::atomic<uint32_t> nextKey{1};
    std::mutex acceptedMutex;
    std::vector<uint32_t> accepted;
    std::atomic<bool> stop{false};
    const std::vector<std::string> paths{"",
                                         ws,
                                         ws + "!SIM-1",
                                         device("10.0.0.1"),
                                         device("10.0.0.1\\Backplane"),
                                         device("10.0.0.1\\Backplane\\1"),
                                         device("10.0.0.2"),
                                         device("10.0.0.3"),
                                         "SIM-1! 18 8 49 48 46 48 46 48 46 49"};

    // Each request has its own reply area and length word, kept until every completion came.
    constexpr int kRequests = 300;
    struct Areas {
        std::array<std::array<uint8_t, 271>, kRequests> reply;
        std::array<uint32_t, kRequests> length;
    };
    auto worker = [&](unsigned seed) {
        std::mt19937 random(seed);
        auto areas = std::make_unique<Areas>();
        for (int i = 0; i < kRequests && !stop; ++i) {
            const auto& path = paths[random() % paths.size()];
            hostcalls::children(path, static_cast<uint32_t>(random() % 2), 5);
            uint32_t error = 0;
            target* t = DTL_CreateTargetFromPathString(path.c_str(), &error, 1);
            dtsa_type* d = DTL_CreateDtsaFromTarget(t, &error);
            char name[16];
            DTL_GetTargetDrvrName_s(t, name, sizeof name);
            auto slot = static_cast<size_t>(i);
            areas->length[slot] = 271;
            uint32_t key = nextKey++;
            // Short time-outs: requests to the silent device end by time-out or cancellation.
            if (DTL_ASA_MSG_CB(d, 1, kIdentity.data(), nullptr, 0, areas->reply[slot].data(),
                               &areas->length[slot], nullptr, nullptr,
                               static_cast<uint32_t>(1 + random() % 20), countingCompletion,
                               key) == DTL_SUCCESS) {
                std::lock_guard hold(acceptedMutex);
                accepted.push_back(key);
            }
            DTL_DestroyDtsa(d);
            DTL_DestroyTarget(t);
        }
        return areas;
    };

    std::vector<std::unique_ptr<Areas>> kept(8);
    std::vector<std::thread> threads;
    for (unsigned n = 0; n < kept.size(); ++n) {
        threads.emplace_back([&, n] { kept[n] = worker(n); });
    }
    for (int cycle = 0; cycle < 20; ++cycle) {
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        DTL_UNINIT(0);
        DTL_INIT_QMX_EX(0, DTL_MAX_DRIVERS, 0);
    }
    stop = true;
    for (auto& t : threads) {
        t.join();
    }
    DTL_UNINIT(0);  // cancels whatever is still pending
    // Completions of an earlier initialisation may still be on their way out of its thread.
    for (int i = 0; i < 500; ++i) {
        {
            std::lock_guard hold(tally.mutex);
            if (tally.completions.size() == accepted.size()) {
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::lock_guard hold(tally.mutex);
    EXPECT_GT(accepted.size(), 0u);
    EXPECT_EQ(tally.completions.size(), accepted.size());
    for (uint32_t key : accepted) {
        EXPECT_EQ(tally.completions[key], 1) << key;
    }
    gTally = nullptr;
}

// Calls at process exit, after every static object made since the program started has been
// destroyed, as a caller's singleton that uninitialises the library in its destructor makes.
std::atomic<bool> gCallAtExit{false};
std::atomic<uint32_t> gExitCompletion{0};

void DTL_CALL exitCompletion(uint32_t, uint32_t status) {
    gExitCompletion = status;
}

void callTheLibraryAtExit() {
    if (!gCallAtExit) {
        return;
    }
    testenv::setVariable("DTL_TORVE_CONFIG", NETWORKS_DIR "/test/config.json");
    bool ok = DTL_INIT_QMX_EX(0, DTL_MAX_DRIVERS, 0) == DTL_SUCCESS;
    uint32_t count = 0;
    _NodeInfo* nodes = nullptr;
    ok = ok && DTL_KELPO_GET_CHILDREN("", 0, 0, &count, &nodes) == DTL_SUCCESS && count == 1;
    VeskWrapper::testing::releaseHostNodes(nodes, count);
    // The silent device 10.50.0.1 of the messaging network: the request stays pending.
    uint32_t error = 0;
    dtsa_type* silent =
        DTL_CreateDtsaFromPathString("MSG-1! 18 9 49 48 46 53 48 46 48 46 49 0", &error, 1);
    static uint8_t reply[271];
    static uint32_t length = sizeof reply;
    ok = ok && DTL_ASA_MSG_CB(silent, 1, kIdentity.data(), nullptr, 0, reply, &length, nullptr,
                              nullptr, 60000, exitCompletion, 0) == DTL_SUCCESS;
    ok = ok && DTL_UNINIT(0) == DTL_SUCCESS && gExitCompletion == DTL_E_CANCELLED;
    ok = ok && DTL_DestroyDtsa(silent) == DTL_E_NOT_INITIALIZED;
    if (!ok) {
        _exit(3);
    }
}

// Registered before any test runs, so it runs after the statics that later code creates.
const int kRegistered = std::atexit(callTheLibraryAtExit);

TEST(ExitTest, CallsDuringProcessExitFindTheLibraryIntact) {
    ASSERT_EQ(kRegistered, 0);
    gCallAtExit = true;  // the process's exit code tells
}

}  // namespace
