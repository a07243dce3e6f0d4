// A capture file of what the simulator receives and sends: pcap with raw IPv4 packets
// (LINKTYPE_RAW), a synthetic IPv4 and TCP or UDP header in front of each payload so that a
// dissector sees the real addresses and ports. TCP sequence numbers are the caller's: one
// counter per direction of a connection, advanced by each payload. Every packet is flushed
// at once, so the file can be read while the simulator runs. Used from one thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>

namespace devsim {

struct Endpoint {
    uint32_t address = 0;  // IPv4, host order
    uint16_t port = 0;
};

// Sequence numbers of both directions of one TCP connection.
struct TcpSequence {
    uint32_t toDevice = 1;
    uint32_t fromDevice = 1;
};

class PcapWriter {
public:
    // Creates (truncates) the file and writes its header; null with `error` set on failure.
    static std::unique_ptr<PcapWriter> open(const std::string& path, std::string& error);
    ~PcapWriter();
    PcapWriter(const PcapWriter&) = delete;
    PcapWriter& operator=(const PcapWriter&) = delete;

    // A TCP payload from `from` to `to`; `seq` is advanced by its size and `ack` is the
    // other direction's next sequence number.
    void tcp(Endpoint from, Endpoint to, uint32_t& seq, uint32_t ack,
             std::span<const uint8_t> payload);
    void udp(Endpoint from, Endpoint to, std::span<const uint8_t> payload);

private:
    explicit PcapWriter(std::FILE* file, std::string path) : file_(file), path_(std::move(path)) {}
    void packet(std::span<const uint8_t> bytes);

    std::FILE* file_;
    std::string path_;
    uint16_t ipId_ = 0;
    bool failed_ = false;
};

}  // namespace devsim
