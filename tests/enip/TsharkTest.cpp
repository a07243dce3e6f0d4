// Our bytes judged by an independent dissector: frames are written to a capture file as
// datagrams between a requester and port 44818 on loopback addresses, and tshark's reading of
// them is compared with what we meant. Skipped where tshark is not installed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Tshark.h"
#include "WireBytes.h"
#include "model/Bytes.h"
#include "model/Epath.h"
#include "wire/Cpf.h"
#include "wire/Encapsulation.h"
#include "wire/ListReplies.h"
#include "wire/MessageRouter.h"
#include "wire/UnconnectedSend.h"

using namespace dtl::enip;
using namespace enip_test;
using dtl::model::putU16;
using dtl::model::putU32;

namespace {

// Messages built with the project's encoders are wrapped by capture() in hand-made IPv4 and UDP
// headers; dissect() writes the result to a temporary file, runs tshark on it and returns its text
// lines. The tests compare those lines with literal strings. A request has to be listed before its
// reply, because the dissector fills in reply fields from the request it saw earlier. rrFrame
// gives the CIP messages a common session and sender context.
constexpr uint16_t kRequesterPort = 50000;
constexpr uint32_t kLinktypeRawIp = 101;

struct Packet {
    bool fromDevice;  // sent by port 44818, so that the dissector reads it as a reply
    Bytes frame;
};

// IP and UDP headers are high byte first: a length of 74 goes out as 00 4A. The pcap headers go
// through putU16 and putU32 instead.
void putU16be(Bytes& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

// A capture of raw IPv4/UDP datagrams between 127.0.0.1 (requester) and 127.0.0.2 (device).
Bytes capture(const std::vector<Packet>& packets) {
    Bytes out;
    // A pcap reader learns the byte order of the file and record headers from this number, so all
    // of those fields have to be written by the same putU16 and putU32.
    putU32(out, 0xA1B2C3D4);
    putU16(out, 2);
    putU16(out, 4);
    putU32(out, 0);
    putU32(out, 0);
    putU32(out, 0xFFFF);
    putU32(out, kLinktypeRawIp);
    // Packets get timestamps one second apart, which keeps time order and list order the same.
    uint32_t second = 1;
    for (const auto& packet : packets) {
        // Each length includes its own header and what follows: a frame of 46 bytes gives 54 for
        // UDP (8 more) and 74 for IP (20 more). The casts hold only for frames up to 65507 bytes.
        const uint16_t udpLength = static_cast<uint16_t>(8 + packet.frame.size());
        const uint16_t ipLength = static_cast<uint16_t>(20 + udpLength);
        putU32(out, second++);
        putU32(out, 0);
        putU32(out, ipLength);
        putU32(out, ipLength);
        const Bytes requester = hex("7F 00 00 01");
        const Bytes device = hex("7F 00 00 02");
        out = out + hex("45 00");
        putU16be(out, ipLength);
        out = out + hex("00 00 40 00 40 11 00 00");
        out = out + (packet.fromDevice ? device : requester) +
              (packet.fromDevice ? requester : device);
        putU16be(out, packet.fromDevice ? kDefaultPort : kRequesterPort);
        putU16be(out, packet.fromDevice ? kRequesterPort : kDefaultPort);
        putU16be(out, udpLength);
        putU16be(out, 0);
        out = out + packet.frame;
    }
    return out;
}

// One line per packet: the fields, '|' between fields, ',' between repeats of one field.
std::vector<std::string> dissect(const std::vector<Packet>& packets,
                                 const std::vector<std::string>& fields) {
    std::string dirTemplate =
        (std::filesystem::temp_directory_path() / "enip_tshark_XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so the template must be a writable string, and
    // afterwards it holds the directory's name.
    if (mkdtemp(dirTemplate.data()) == nullptr) {
        // ASSERT macros need a void function, hence the recorded failure and the empty result,
        // which the callers' line comparisons then reject too.
        ADD_FAILURE() << "no temporary directory";
        return {};
    }
    const std::filesystem::path dir = dirTemplate;
    const auto file = dir / "frames.pcap";
    {
        Bytes bytes = capture(packets);
        // The stream is a temporary that closes at the end of this statement, so the capture is
        // written out before tshark opens it.
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    bool failed = false;
    auto lines =
        VeskWrapper::testing::tsharkFields(file.string(), fields, {}, dir.string(), failed);
    EXPECT_FALSE(failed) << "tshark could not read " << file;
    std::filesystem::remove_all(dir);
    return lines;
}

// Eight different bytes, so a reordered context would show against the expected 0102030405060708.
const SenderContext kContext{1, 2, 3, 4, 5, 6, 7, 8};

// The length in the Header is passed as 0; encodeFrame works it out from the payload, as the 22
// and 24 expected below show.
Bytes rrFrame(const Bytes& cip) {
    return encodeFrame(Header{command::kSendRRData, 0, 0x11223344, 0, kContext, 0},
                       encodeRRData(cip, 5));
}

class Tshark : public ::testing::Test {
protected:
    void SetUp() override {
        if (!VeskWrapper::testing::tsharkInstalled()) {
            GTEST_SKIP() << "tshark is not installed";
        }
    }
};

TEST_F(Tshark, RegisterSessionAndGetAttributesAll) {
    Bytes getAll = encodeRequest({dtl::model::service::kGetAttributesAll,
                                  dtl::model::logicalPath(dtl::model::classId::kIdentity, 1),
                                  {}});
    auto lines =
        dissect({{false, encodeFrame(Header{command::kRegisterSession, 0, 0, 0, kContext, 0},
                                     encodeRegisterSession())},
                 {false, rrFrame(getAll)},
                 {true, rrFrame(encodeReply({0x81, 0, {}, hex("01 00 0C 00")}))}},
                {"enip.command", "enip.length", "enip.session", "enip.context", "enip.cpf.typeid",
                 "cip.sc", "cip.class", "cip.instance", "cip.genstat"});
    ASSERT_EQ(lines.size(), 3u);
    // Registration carries no CPF items and no CIP message, so the last five fields are empty.
    EXPECT_EQ(lines[0], "0x0065|4|0x00000000|0102030405060708|||||");
    // The 22 is 16 bytes around the message plus the six of 01 02 20 01 24 01; the reply's eight
    // message bytes make 24.
    EXPECT_EQ(lines[1], "0x006f|22|0x11223344|0102030405060708|0x0000,0x00b2|0x01|0x01|0x01|");
    // The reply is matched to its request, whose path the dissector repeats.
    EXPECT_EQ(lines[2], "0x006f|24|0x11223344|0102030405060708|0x0000,0x00b2|0x01|0x01|0x01|0x00");
}

TEST_F(Tshark, UnconnectedSendThroughSlotAndAddressAndItsRoutingFailure) {
    Bytes route;
    dtl::model::appendPortSegment(route, 1, uint8_t{4});
    dtl::model::appendPortSegment(route, 2, "10.10.0.9");
    Bytes path = dtl::model::logicalPath(dtl::model::classId::kIdentity, 1, 7);
    // One data byte makes the embedded request nine bytes long, so a pad has to precede the route
    // size; without it the dissector would read the route one byte off.
    const Bytes oddData = hex("AA");
    // 5120 is exactly 5 << 10, so ticksFor loses nothing and the dissector shows the same number.
    Bytes send = encodeUnconnectedSend({0x0E, path, oddData}, route, ticksFor(5120));
    Bytes failure = encodeReply(routingFailure(0x01, {dtl::model::extended::kPortNotAvailable}, 3));
    auto lines = dissect({{false, rrFrame(send)}, {true, rrFrame(failure)}},
                         {"cip.sc", "cip.cm.timeout", "cip.port", "cip.linkaddress.string",
                          "cip.cm.route_path_size", "cip.genstat", "cip.cm.ext_status"});
    ASSERT_EQ(lines.size(), 2u);
    // The route is 14 bytes or seven words: 01 04, then 12 09, nine characters and a pad. The 0x0e
    // is the embedded service.
    EXPECT_EQ(lines[0], "0x52,0x0e|5120|1,2|10.10.0.9|7||");
    // The reply bytes hold neither ports nor address; those columns come from the request captured
    // before it.
    EXPECT_EQ(lines[1], "0x52||1,2|10.10.0.9|7|0x01|0x0311");
}

TEST_F(Tshark, ListIdentityReplySocketAddressIsBigEndian) {
    IdentityItem item;
    // Sent high byte first as 7F 0A 00 05; in the opposite order tshark would read 5.0.10.127.
    item.address = 0x7F0A0005;
    item.vendorId = 0x0123;
    item.serialNumber = 0x12345678;
    item.productName = "Bridge A";
    Bytes reply = encodeFrame(Header{command::kListIdentity, 0, 0, 0, kContext, 0},
                              encodeListIdentityReply(item));
    Bytes services = encodeFrame(Header{command::kListServices, 0, 0, 0, kContext, 0},
                                 encodeListServicesReply());
    auto lines = dissect({{true, reply}, {true, services}},
                         {"enip.sinfamily", "enip.sinport", "enip.sinaddr", "enip.lir.vendor",
                          "enip.lir.serial", "enip.lir.name", "enip.lsr.servicename"});
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "2|44818|127.10.0.5|0x0123|0x12345678|Bridge A|");
    EXPECT_EQ(lines[1], "||||||Communications");
}

// What the bridge scan asks, as the driver sends it and the model answers: a Port instance
// routed through a bridge, the entry port, a TCP/IP interface configuration, and an address
// where nothing is. No request or reply may leave the dissector with something to warn about.
TEST_F(Tshark, PortObjectInterfaceConfigurationAndRoutedScanDecodeCleanly) {
    using namespace dtl::model;
    Bytes route;
    appendPortSegment(route, 2, "192.168.1.20");
    Bytes portAll = encodeUnconnectedSend(
        {service::kGetAttributesAll, logicalPath(classId::kPort, 1), {}}, route, ticksFor(187));
    // Type 4, number 2, link object 20 F5 24 01, name "A", node address 12 0C "192.168.1.20".
    Bytes portReply =
        encodeReply({0x81,
                     0,
                     {},
                     hex("04 00 02 00 02 00 20 F5 24 01 01 41 12 0C") +
                         Bytes{'1', '9', '2', '.', '1', '6', '8', '.', '1', '.', '2', '0'}});
    // Instance 0 addresses the class itself, and the dissector reads its attribute 8 as the entry
    // port.
    Bytes entry =
        encodeRequest({service::kGetAttributeSingle, logicalPath(classId::kPort, 0, 8), {}});
    Bytes entryReply = encodeReply({0x8E, 0, {}, hex("01 00")});
    Bytes config = encodeRequest(
        {service::kGetAttributeSingle, logicalPath(classId::kTcpIpInterface, 1, 5), {}});
    Bytes configReply = encodeReply(
        {0x8E, 0, {}, hex("01 01 A8 C0 00 FF FF FF 01 01 A8 C0 00 00 00 00 00 00 00 00 00 00")});
    Bytes scanRoute;
    appendPortSegment(scanRoute, 1, uint8_t{4});
    appendPortSegment(scanRoute, 2, "192.168.1.99");
    Bytes scan =
        encodeUnconnectedSend({service::kGetAttributesAll, logicalPath(classId::kIdentity, 1), {}},
                              scanRoute, ticksFor(187));
    Bytes nobody = encodeReply(routingFailure(0x01, {extended::kLinkAddressNotValid}, 0));
    // Each reply follows its request directly: a reply to 0x0E names no class, and the expected
    // class column is filled from the request.
    auto lines =
        dissect({{false, rrFrame(portAll)},
                 {true, rrFrame(portReply)},
                 {false, rrFrame(entry)},
                 {true, rrFrame(entryReply)},
                 {false, rrFrame(config)},
                 {true, rrFrame(configReply)},
                 {false, rrFrame(scan)},
                 {true, rrFrame(nobody)}},
                {"cip.sc", "cip.class", "cip.port.type", "cip.port.number", "cip.port.name",
                 "cip.port.entry_port", "cip.tcpip.ip_addr", "cip.tcpip.subnet_mask",
                 "cip.linkaddress.string", "cip.cm.ext_status", "_ws.expert", "_ws.malformed"});
    // The last two fields (expert information, malformed) stay empty throughout.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "0x52,0x01|0x06,0xf4|||||||192.168.1.20|||",
                         "0x01|0x06,0xf4,0xf5|4|2|A||||192.168.1.20,192.168.1.20|||",
                         "0x0e|0xf4||||||||||",
                         "0x0e|0xf4||||1||||||",
                         "0x0e|0xf5||||||||||",
                         "0x0e|0xf5|||||192.168.1.1|255.255.255.0||||",
                         "0x52,0x01|0x06,0x01|||||||192.168.1.99|||",
                         "0x52|0x06|||||||192.168.1.99|0x0312||",
                     }));
}

}  // namespace
