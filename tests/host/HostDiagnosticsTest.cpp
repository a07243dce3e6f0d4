// The diagnostic channel DTL_TORVE_LOG: off by default, "stderr" or a file that lines are
// appended to; it says what status codes cannot (initialisations, scripted restarts, why a
// connection failed), and a path it cannot open is reported rather than dropped.
#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <gtest/gtest.h>

#include "HostCalls.h"

namespace {

using namespace hostcalls;

std::string readAll(const std::string& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Points DTL_TORVE_LOG somewhere for its lifetime.
class ScopedLog {
public:
    explicit ScopedLog(const std::string& where) { testenv::setVariable("DTL_TORVE_LOG", where); }
    ~ScopedLog() { testenv::unsetVariable("DTL_TORVE_LOG"); }
};

TEST(Diagnostics, FileChannelNamesInitialisationsRestartsAndUninitialisations) {
    TempDir dir;
    const std::string log = (dir.path() / "dtl.log").string();
    ScopedLog channel(log);
    ScopedConfig config(NETWORKS_DIR "/test/config.json");
    ASSERT_EQ(DTL_INIT_QMX_EX(0, DTL_MAX_DRIVERS, 0), DTL_SUCCESS);
    const std::string driver = workstation() + "!RST-1";
    DTL_RETVAL status = DTL_SUCCESS;
    for (int call = 0; call < 10 && status == DTL_SUCCESS; ++call) {
        status = children(driver).status;
    }
    EXPECT_EQ(status, DTL_E_NOT_INITIALIZED);
    ASSERT_EQ(DTL_UNINIT(0), DTL_SUCCESS);

    const std::string text = readAll(log);
    EXPECT_NE(text.find("dtl_torve: initialised: generation "), std::string::npos) << text;
    EXPECT_NE(text.find(", 4 drivers\n"), std::string::npos) << text;
    EXPECT_NE(text.find("dtl_torve: driver RST-1 restarted"), std::string::npos) << text;
    EXPECT_NE(text.find("dtl_torve: uninitialised: generation "), std::string::npos) << text;
    // Exactly one restart line although every later call met the restart.
    EXPECT_EQ(text.find("restarted"), text.rfind("restarted")) << text;
}

// The reason of a refused connection is worded by the system; the Linux words are checked.
#ifndef _WIN32
// A loopback TCP port that nothing listens on: bound once to find it, then closed.
uint16_t closedPort() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    close(s);
    return ntohs(address.sin_port);
}

TEST(Diagnostics, RefusedConnectionSaysWhyBesideItsStatus) {
    TempDir dir;
    const std::string log = (dir.path() / "dtl.log").string();
    ScopedLog channel(log);
    const uint16_t port = closedPort();
    ScopedConfig config(
        dir.write("config.json", R"({"drivers": [{"name": "ENIP-1", "type": "ENIP", "port": )" +
                                     std::to_string(port) + R"(, "hosts": ["127.77.0.9"]}]})"));
    ASSERT_EQ(DTL_INIT_QMX_EX(0, DTL_MAX_DRIVERS, 0), DTL_SUCCESS);
    // 127.77.0.9 as CIP path text: port 2, ten address characters.
    dtsa_type* device = dtsa("ENIP-1! 18 10 49 50 55 46 55 55 46 48 46 57");
    ASSERT_NE(device, nullptr);
    const Reply reply = call(device, 0x01, {0x02, 0x20, 0x01, 0x24, 0x01});
    EXPECT_TRUE(reply.completed);
    EXPECT_EQ(reply.status, static_cast<uint32_t>(DTL_E_CONNECTION_FAILED));
    DTL_DestroyDtsa(device);
    ASSERT_EQ(DTL_UNINIT(0), DTL_SUCCESS);

    const std::string text = readAll(log);
    EXPECT_NE(text.find("dtl_torve: ENIP 127.77.0.9:" + std::to_string(port) +
                        ": connect: Connection refused\n"),
              std::string::npos)
        << text;
}

#endif

TEST(Diagnostics, OffUnlessAskedForAndAnUnusablePathIsReportedOnStandardError) {
    TempDir dir;
    ScopedConfig config;
    {
        ::testing::internal::CaptureStderr();
        ASSERT_EQ(DTL_INIT_QMX_EX(0, DTL_MAX_DRIVERS, 0), DTL_SUCCESS);
        ASSERT_EQ(DTL_UNINIT(0), DTL_SUCCESS);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    }
    {
        ScopedLog channel("stderr");
        ::testing::internal::CaptureStderr();
        ASSERT_EQ(DTL_INIT_QMX_EX(0, DTL_MAX_DRIVERS, 0), DTL_SUCCESS);
        ASSERT_EQ(DTL_UNINIT(0), DTL_SUCCESS);
        const std::string text = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(text.find("dtl_torve: initialised: generation "), std::string::npos) << text;
    }
    {
        const std::string unusable = (dir.path() / "missing" / "dtl.log").string();
        ScopedLog channel(unusable);
        ::testing::internal::CaptureStderr();
        ASSERT_EQ(DTL_INIT_QMX_EX(0, DTL_MAX_DRIVERS, 0), DTL_SUCCESS);
        ASSERT_EQ(DTL_UNINIT(0), DTL_SUCCESS);
        const std::string text = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(text.find("dtl_torve: DTL_TORVE_LOG: cannot open \"" + unusable +
                            "\": No such file or directory\n"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("dtl_torve: initialised: generation "), std::string::npos) << text;
    }
}

}  // namespace
