// Helpers of the tests that run the simulator as a process: start it (asserting that it is
// ready), time a step, and check that a plain device still answers at once.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "Devsim.h"
#include "DevsimNetworks.h"
#include "WireClient.h"

namespace devsimtest {

using VeskWrapper::testing::DevsimProcess;

// What "promptly" means for a loopback round trip, with room for a loaded sanitizer build.
inline constexpr milliseconds kPrompt{500};

inline milliseconds since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);
}

// A scratch directory of the test's own, removed at the end.
struct TempDir {
    TempDir() {
        path = (std::filesystem::temp_directory_path() / "devsim-test-XXXXXX").string();
        if (mkdtemp(path.data()) == nullptr) {
            path.clear();
        }
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};

// Registers a session on `address` and reads its identity over SendRRData, within kPrompt.
inline void expectServedPromptly(const std::string& address, uint16_t port) {
    auto start = std::chrono::steady_clock::now();
    TcpClient client;
    ASSERT_TRUE(client.connect(address, port)) << address;
    uint32_t session = client.registerSession();
    ASSERT_NE(session, 0u);
    auto reply = client.sendRRData(session, getAttributesAll());
    ASSERT_TRUE(reply.has_value());
    auto cip = cipReply(*reply);
    ASSERT_TRUE(cip.has_value());
    EXPECT_EQ(cip->generalStatus, 0);
    EXPECT_LT(since(start), kPrompt);
}

}  // namespace devsimtest
