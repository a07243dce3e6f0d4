/*
 * Writes captured payloads as a pcap file. tcp() and udp() build a transport header with an empty
 * checksum field, ipPacket() fills that field and puts the IPv4 header in front, and packet() adds
 * the time and length record and flushes it to disk. File and record headers are little-endian,
 * while the packets inside use network byte order. The first failed write stops the capture for
 * good, and the simulator goes on without it.
 */
#include "PcapWriter.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

namespace devsim {
namespace {

// Readers tell the byte order of the file from how this number is stored, and this value also says
// that record times are in microseconds.
constexpr uint32_t kPcapMagic = 0xA1B2C3D4;
constexpr uint32_t kLinkTypeRaw = 101;
constexpr uint32_t kSnapLength = 65535;
constexpr size_t kIpHeader = 20;
constexpr size_t kTcpHeader = 20;
constexpr size_t kUdpHeader = 8;
// The most payload one synthetic packet carries; a longer one is split.
constexpr size_t kMaxSegment = 65535 - kIpHeader - kTcpHeader;
constexpr uint8_t kProtocolTcp = 6;
constexpr uint8_t kProtocolUdp = 17;
constexpr uint8_t kTcpPushAck = 0x18;

void putLittle16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void putLittle32(std::vector<uint8_t>& out, uint32_t v) {
    putLittle16(out, static_cast<uint16_t>(v));
    putLittle16(out, static_cast<uint16_t>(v >> 16));
}
void putBig16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}
void putBig32(std::vector<uint8_t>& out, uint32_t v) {
    putBig16(out, static_cast<uint16_t>(v >> 16));
    putBig16(out, static_cast<uint16_t>(v));
}

// The Internet checksum of `bytes`, starting from `sum`.
uint16_t checksum(std::span<const uint8_t> bytes, uint32_t sum = 0) {
    // An odd last byte counts as the high half of a word padded with zero: 01 02 03 adds 0x0102
    // and 0x0300 to 0x0402, and the result is 0xFBFD.
    for (size_t i = 0; i < bytes.size(); i += 2) {
        uint32_t high = bytes[i];
        uint32_t low = i + 1 < bytes.size() ? bytes[i + 1] : 0;
        sum += high << 8 | low;
    }
    // Adds the carries back into the low 16 bits until none is left, as one's complement addition
    // asks: 0x1FFFF becomes 0x10000 and then 1.
    while (sum >> 16) {
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return static_cast<uint16_t>(~sum);
}

// An IPv4 packet around `transport` (a TCP or UDP header and payload), with both checksums.
std::vector<uint8_t> ipPacket(Endpoint from, Endpoint to, uint8_t protocol, uint16_t id,
                              std::vector<uint8_t> transport, size_t checksumAt) {
    // The sum of the pseudo header that TCP and UDP checksums cover: both addresses, the protocol
    // and the transport length. It is not written to the packet. The checksum field inside
    // `transport` must still be zero here.
    uint32_t pseudo = (from.address >> 16) + (from.address & 0xFFFF) + (to.address >> 16) +
                      (to.address & 0xFFFF) + protocol + static_cast<uint32_t>(transport.size());
    uint16_t sum = checksum(transport, pseudo);
    if (protocol == kProtocolUdp && sum == 0) {
        sum = 0xFFFF;  // 0 would say "no checksum"
    }
    transport[checksumAt] = static_cast<uint8_t>(sum >> 8);
    transport[checksumAt + 1] = static_cast<uint8_t>(sum);

    std::vector<uint8_t> ip;
    ip.reserve(kIpHeader + transport.size());
    ip.push_back(0x45);  // version 4, 5 words of header
    ip.push_back(0);
    putBig16(ip, static_cast<uint16_t>(kIpHeader + transport.size()));
    putBig16(ip, id);
    putBig16(ip, 0x4000);  // don't fragment
    ip.push_back(64);      // time to live
    ip.push_back(protocol);
    // The header checksum is computed with its own field at zero and then stored at bytes 10 and
    // 11.
    putBig16(ip, 0);
    putBig32(ip, from.address);
    putBig32(ip, to.address);
    uint16_t headerSum = checksum(ip);
    ip[10] = static_cast<uint8_t>(headerSum >> 8);
    ip[11] = static_cast<uint8_t>(headerSum);
    ip.insert(ip.end(), transport.begin(), transport.end());
    return ip;
}

}  // namespace

std::unique_ptr<PcapWriter> PcapWriter::open(const std::string& path, std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        error = path + ": " + std::strerror(errno);
        return nullptr;
    }
    std::vector<uint8_t> header;
    putLittle32(header, kPcapMagic);
    putLittle16(header, 2);  // version 2.4
    putLittle16(header, 4);
    putLittle32(header, 0);  // time zone
    putLittle32(header, 0);  // accuracy
    putLittle32(header, kSnapLength);
    putLittle32(header, kLinkTypeRaw);
    // Flushed at once so that the file is already a valid, empty capture before the first packet.
    if (std::fwrite(header.data(), 1, header.size(), file) != header.size() ||
        std::fflush(file) != 0) {
        error = path + ": " + std::strerror(errno);
        std::fclose(file);
        return nullptr;
    }
    // The writer takes over the open file and closes it in its destructor. The constructor is
    // private, so std::make_unique could not call it.
    return std::unique_ptr<PcapWriter>(new PcapWriter(file, path));
}

PcapWriter::~PcapWriter() {
    std::fclose(file_);
}

void PcapWriter::tcp(Endpoint from, Endpoint to, uint32_t& seq, uint32_t ack,
                     std::span<const uint8_t> payload) {
    // A payload of 70000 bytes becomes segments of 65495 and 4505 bytes, and seq grows by 70000 in
    // all. An empty payload writes nothing.
    while (!payload.empty()) {
        auto part = payload.first(std::min(payload.size(), kMaxSegment));
        payload = payload.subspan(part.size());
        std::vector<uint8_t> segment;
        segment.reserve(kTcpHeader + part.size());
        putBig16(segment, from.port);
        putBig16(segment, to.port);
        putBig32(segment, seq);
        putBig32(segment, ack);
        segment.push_back(5 << 4);  // 5 words of header
        segment.push_back(kTcpPushAck);
        putBig16(segment, 0xFFFF);  // window
        putBig16(segment, 0);       // checksum, filled in below
        putBig16(segment, 0);       // urgent pointer
        segment.insert(segment.end(), part.begin(), part.end());
        // 16 is the offset of the checksum in a TCP header. A full segment makes a packet of 20 +
        // 20 + 65495 = 65535 bytes, the most that the IPv4 length field holds.
        packet(ipPacket(from, to, kProtocolTcp, ipId_++, std::move(segment), 16));
        seq += static_cast<uint32_t>(part.size());
    }
}

void PcapWriter::udp(Endpoint from, Endpoint to, std::span<const uint8_t> payload) {
    if (payload.size() > kMaxSegment) {
        return;  // not a datagram that IPv4 could carry
    }
    std::vector<uint8_t> datagram;
    datagram.reserve(kUdpHeader + payload.size());
    putBig16(datagram, from.port);
    putBig16(datagram, to.port);
    putBig16(datagram, static_cast<uint16_t>(kUdpHeader + payload.size()));
    putBig16(datagram, 0);
    datagram.insert(datagram.end(), payload.begin(), payload.end());
    // In a UDP header the checksum lies at offset 6.
    packet(ipPacket(from, to, kProtocolUdp, ipId_++, std::move(datagram), 6));
}

void PcapWriter::packet(std::span<const uint8_t> bytes) {
    // A failed write may have left part of a record behind, and records appended after it could
    // not be told apart by a reader.
    if (failed_) {
        return;
    }
    auto now = std::chrono::system_clock::now().time_since_epoch();
    auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now).count();
    std::vector<uint8_t> record;
    putLittle32(record, static_cast<uint32_t>(micros / 1000000));
    putLittle32(record, static_cast<uint32_t>(micros % 1000000));
    // The stored length and the original length are the same, as packets are not cut.
    putLittle32(record, static_cast<uint32_t>(bytes.size()));
    putLittle32(record, static_cast<uint32_t>(bytes.size()));
    record.insert(record.end(), bytes.begin(), bytes.end());
    if (std::fwrite(record.data(), 1, record.size(), file_) != record.size() ||
        std::fflush(file_) != 0) {
        failed_ = true;
        std::fprintf(stderr, "devsim: %s: capture stopped: %s\n", path_.c_str(),
                     std::strerror(errno));
    }
}

}  // namespace devsim
