// The capture file judged by an independent dissector: devsim runs with --capture while a
// client exchanges ListIdentity, RegisterSession, Get_Attributes_All, a routed Unconnected Send
// and a routing failure; tshark then reads the file back. The dissector tells requests from
// replies only on port 44818, which a test cannot take, so replies are checked by their own
// fields (no request path repeated in them). Skipped where tshark is not installed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "RunningDevsim.h"
#include "Tshark.h"

namespace devsimtest {
namespace {

namespace command = enip::command;

// One line per packet: the fields, '|' between fields, ',' between repeats of one field.
std::vector<std::string> dissect(const std::string& file, uint16_t port,
                                 const std::vector<std::string>& fields, const std::string& home) {
    bool failed = false;
    auto lines = VeskWrapper::testing::tsharkFields(file, fields, port, home, failed);
    EXPECT_FALSE(failed) << "tshark could not read " << file;
    return lines;
}

std::string hex32(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

TEST(CaptureTest, TsharkDecodesWhatDevsimReceivedAndSent) {
    if (!VeskWrapper::testing::tsharkInstalled()) {
        GTEST_SKIP() << "tshark is not installed";
    }
    TempDir dir;
    DevsimProcess devsim;
    std::string error;
    std::string capture = dir.path + "/capture.pcap";
    ASSERT_TRUE(devsim.start({"--capture", capture}, error)) << error;
    uint16_t port = devsim.port();

    UdpClient udp;
    ASSERT_TRUE(udp.sendTo("127.10.0.20", port, frame(header(command::kListIdentity))));
    ASSERT_TRUE(udp.receive().has_value());

    TcpClient tcp;
    ASSERT_TRUE(tcp.connect("127.10.0.5", port));
    ASSERT_TRUE(tcp.exchange(frame(header(command::kListIdentity))).has_value());
    uint32_t session = tcp.registerSession();
    ASSERT_NE(session, 0u);
    ASSERT_TRUE(tcp.sendRRData(session, getAttributesAll()).has_value());
    ASSERT_TRUE(
        tcp.sendRRData(session, routedIdentity(route({{1, "4"}, {2, "192.168.1.20"}}), 5120))
            .has_value());
    ASSERT_TRUE(tcp.sendRRData(session, routedIdentity(route({{1, "5"}}))).has_value());
    ASSERT_EQ(devsim.stop(), 0);

    auto lines = dissect(
        capture, port,
        {"ip.src", "enip.command", "enip.session", "enip.status", "enip.lir.name", "enip.sinaddr",
         "cip.sc", "cip.class", "cip.instance", "cip.port", "cip.linkaddress.string",
         "cip.cm.timeout", "cip.genstat", "cip.addstat", "tcp.analysis.flags"},
        devsim.directory());
    std::string s = hex32(session);
    const std::vector<std::string> expected = {
        "127.0.0.1|0x0063|0x00000000|0x00000000|||||||||||",
        "127.10.0.20|0x0063|0x00000000|0x00000000|TV AX-20 I/O Adapter|127.10.0.20|||||||||",
        "127.0.0.1|0x0063|0x00000000|0x00000000|||||||||||",
        "127.10.0.5|0x0063|0x00000000|0x00000000|TV EB-200 Ethernet Bridge|127.10.0.5|||||||||",
        "127.0.0.1|0x0065|0x00000000|0x00000000|||||||||||",
        "127.10.0.5|0x0065|" + s + "|0x00000000|||||||||||",
        "127.0.0.1|0x006f|" + s + "|0x00000000|||0x01|0x01|0x01||||||",
        "127.10.0.5|0x006f|" + s + "|0x00000000|||0x01||||||0x00||",
        "127.0.0.1|0x006f|" + s +
            "|0x00000000|||0x52,0x01|0x06,0x01|0x01,0x01|1,2|192.168.1.20|5120|||",
        "127.10.0.5|0x006f|" + s + "|0x00000000|||0x01||||||0x00||",
        "127.0.0.1|0x006f|" + s + "|0x00000000|||0x52,0x01|0x06,0x01|0x01,0x01|1||2000|||",
        "127.10.0.5|0x006f|" + s + "|0x00000000|||0x52||||||0x01|0x0312|",
    };
    EXPECT_EQ(lines, expected);
}

}  // namespace
}  // namespace devsimtest
