// The host library's own bytes judged by an independent dissector: vesk browses and reads the
// plant over the ENIP driver while devsim records every frame; tshark then decodes the file and
// the test checks the driver's requests field by field: ListIdentity over UDP, RegisterSession,
// SendRRData carrying Get_Attributes_All, an Unconnected Send through a bridge, and
// UnRegisterSession when the library is uninitialised. Skipped where tshark is not installed.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include "Devsim.h"
#include "RunVesk.h"
#include "Tshark.h"

namespace cli {
namespace {

using VeskWrapper::testing::DevsimProcess;

const std::vector<std::string> kFields = {
    "ip.src",       "ip.dst",          "enip.command",           "enip.length",   "enip.session",
    "enip.status",  "enip.cpf.typeid", "enip.lir.name",          "cip.sc",        "cip.class",
    "cip.instance", "cip.port",        "cip.linkaddress.string", "cip.cm.timeout"};

using Packet = std::map<std::string, std::string>;

std::vector<Packet> packets(const std::vector<std::string>& lines) {
    std::vector<Packet> result;
    for (const auto& line : lines) {
        Packet packet;
        std::stringstream in(line);
        std::string value;
        for (const auto& field : kFields) {
            std::getline(in, value, '|');
            packet[field] = value;
            value.clear();
        }
        result.push_back(std::move(packet));
    }
    return result;
}

// The packets sent to `device` with that command.
std::vector<Packet> sentTo(const std::vector<Packet>& all, const std::string& device,
                           const std::string& command) {
    std::vector<Packet> found;
    for (const auto& p : all) {
        if (p.at("ip.dst") == device && p.at("enip.command") == command) {
            found.push_back(p);
        }
    }
    return found;
}

TEST(EnipCapture, TsharkDecodesTheDriversRequests) {
    if (!VeskWrapper::testing::tsharkInstalled()) {
        GTEST_SKIP() << "tshark is not installed";
    }
    DevsimProcess devsim;
    std::string error;
    const std::string capture = std::string(WORK_DIR) + "/enip-capture.pcap";
    ASSERT_TRUE(devsim.start({"--capture", capture}, error)) << error;
    const std::vector<std::string> env = {"DTL_TORVE_CONFIG=" + devsim.writeConfigFile()};

    const Outcome browse = vesk({"browse", "--depth", "3"}, env);
    ASSERT_EQ(browse.status, 0) << browse.err;
    const std::string workstation =
        lines(browse.out).at(1).substr(0, lines(browse.out).at(1).find(' '));
    for (const char* device : {"\\127.10.0.10", "\\127.10.0.5\\Backplane\\4\\A\\192.168.1.20"}) {
        const Outcome read = vesk({"identity", workstation + "!ENIP-1" + device}, env);
        ASSERT_EQ(read.status, 0) << read.err;
    }
    ASSERT_EQ(devsim.stop(), 0);

    bool failed = false;
    const auto all = packets(VeskWrapper::testing::tsharkFields(capture, kFields, devsim.port(),
                                                                devsim.directory(), failed));
    ASSERT_FALSE(failed);

    // Discovery: one ListIdentity datagram of no data to each configured device, answered
    // with its identity item.
    auto listIdentity = sentTo(all, "127.10.0.10", "0x0063");
    ASSERT_FALSE(listIdentity.empty());
    EXPECT_EQ(listIdentity[0].at("enip.length"), "0");
    bool named = false;
    for (const auto& p : all) {
        named = named || (p.at("ip.src") == "127.10.0.10" && p.at("enip.command") == "0x0063" &&
                          p.at("enip.lir.name") == "Arvik VF-5 Drive");
    }
    EXPECT_TRUE(named);

    // Sessions: RegisterSession (4 bytes of data, no handle yet), then requests in them.
    auto registration = sentTo(all, "127.10.0.10", "0x0065");
    ASSERT_FALSE(registration.empty());
    EXPECT_EQ(registration[0].at("enip.length"), "4");
    EXPECT_EQ(registration[0].at("enip.session"), "0x00000000");
    std::set<std::string> sessions;  // one per vesk run
    for (const auto& p : all) {
        if (p.at("ip.src") == "127.10.0.10" && p.at("enip.command") == "0x0065") {
            EXPECT_NE(p.at("enip.session"), "0x00000000");
            sessions.insert(p.at("enip.session"));
        }
    }
    ASSERT_FALSE(sessions.empty());

    // Get_Attributes_All of Identity instance 1, in SendRRData with a Null Address item and
    // an Unconnected Data item.
    bool identityRead = false;
    for (const auto& p : sentTo(all, "127.10.0.10", "0x006f")) {
        EXPECT_EQ(sessions.count(p.at("enip.session")), 1u) << p.at("enip.session");
        EXPECT_EQ(p.at("enip.cpf.typeid"), "0x0000,0x00b2");
        identityRead = identityRead || (p.at("cip.sc") == "0x01" && p.at("cip.class") == "0x01" &&
                                        p.at("cip.instance") == "0x01");
    }
    EXPECT_TRUE(identityRead);

    // Through the bridge: Unconnected Send to the Connection Manager, carrying the request to
    // Identity 1 along backplane slot 4 and port 2 to 192.168.1.20, with a time-out.
    bool routed = false;
    for (const auto& p : sentTo(all, "127.10.0.5", "0x006f")) {
        // The scan reads the Port object along the same route too.
        if (p.at("cip.linkaddress.string") != "192.168.1.20" || p.at("cip.sc") != "0x52,0x01" ||
            p.at("cip.class") == "0x06,0xf4") {
            continue;
        }
        routed = true;
        EXPECT_EQ(p.at("cip.class"), "0x06,0x01");
        EXPECT_EQ(p.at("cip.instance"), "0x01,0x01");
        EXPECT_EQ(p.at("cip.port"), "1,2");
        EXPECT_GT(std::stoul(p.at("cip.cm.timeout")), 0u);
    }
    EXPECT_TRUE(routed);

    // Uninitialising unregisters the sessions.
    EXPECT_FALSE(sentTo(all, "127.10.0.10", "0x0066").empty());
}

}  // namespace
}  // namespace cli
