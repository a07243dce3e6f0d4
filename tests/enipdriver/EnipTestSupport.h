// Shared by the ENIP driver tests: a driver on a fresh I/O thread and request table, requests
// whose completions land in buffers of the test, the device simulator with its configuration
// and what it received and sent (its capture), and a scripted TCP peer for the answers that
// devsim does not give.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Devsim.h"
#include "api/Completion.h"
#include "api/Driver.h"
#include "api/RequestTable.h"
#include "dtl/dtl.h"
#include "enip/DriverClock.h"
#include "enip/EnipDriver.h"
#include "enip/RouteText.h"
#include "model/Epath.h"
#include "model/JsonReader.h"
#include "wire/Cpf.h"
#include "wire/Encapsulation.h"

namespace eniptest {

namespace api = dtl::api;
namespace enip = dtl::enip;
namespace model = dtl::model;
using Bytes = std::vector<uint8_t>;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

inline constexpr milliseconds kCompletionWait{5000};

struct Result {
    bool completed = false;
    int completions = 0;
    uint32_t status = 0;
    Bytes data;
    std::vector<uint16_t> ext;
};

// Every completion of the process lands here, since a completion function gets only a 32-bit
// parameter. Never destroyed, so that a late completion still finds it.
class CompletionLog {
public:
    static CompletionLog& instance() {
        static auto* log = new CompletionLog;
        return *log;
    }

    api::Completion open(uint32_t& id) {
        std::lock_guard hold(mutex_);
        id = static_cast<uint32_t>(slots_.size());
        Slot& slot = slots_.emplace_back();
        return {&onComplete,       id,
                slot.reply.data(), &slot.replyLength,
                sizeof slot.reply, slot.ext.data(),
                &slot.extLength,   sizeof slot.ext};
    }

    // Waits until request `id` has completed, at most `bound`.
    Result wait(uint32_t id, milliseconds bound = kCompletionWait) {
        std::unique_lock hold(mutex_);
        done_.wait_for(hold, bound, [&] { return slots_[id].count > 0; });
        return resultLocked(id);
    }
    Result result(uint32_t id) {
        std::lock_guard hold(mutex_);
        return resultLocked(id);
    }
    size_t completions() {
        std::lock_guard hold(mutex_);
        return total_;
    }
    // Runs on the completing thread after each completion has been logged.
    void setHook(std::function<void(uint32_t id)> hook) {
        std::lock_guard hold(mutex_);
        hook_ = std::move(hook);
    }

private:
    struct Slot {
        std::array<uint8_t, 512> reply{};
        uint32_t replyLength = 0;
        std::array<uint8_t, 64> ext{};
        uint32_t extLength = 0;
        uint32_t status = 0;
        int count = 0;
    };

    static void DTL_CALL onComplete(uint32_t param, uint32_t status) {
        auto& log = instance();
        std::function<void(uint32_t)> hook;
        {
            std::lock_guard hold(log.mutex_);
            Slot& slot = log.slots_[param];
            slot.status = status;
            ++slot.count;
            ++log.total_;
            hook = log.hook_;
        }
        log.done_.notify_all();
        if (hook) {
            hook(param);
        }
    }

    Result resultLocked(uint32_t id) const {
        const Slot& slot = slots_[id];
        Result r;
        r.completed = slot.count > 0;
        r.completions = slot.count;
        r.status = slot.status;
        if (r.completed) {
            r.data.assign(slot.reply.begin(), slot.reply.begin() + slot.replyLength);
            for (uint32_t i = 0; i + 1 < slot.extLength; i += 2) {
                r.ext.push_back(static_cast<uint16_t>(slot.ext[i] | slot.ext[i + 1] << 8));
            }
        }
        return r;
    }

    std::mutex mutex_;
    std::condition_variable done_;
    std::deque<Slot> slots_;  // a deque: slots stay where they are while others are added
    size_t total_ = 0;
    std::function<void(uint32_t)> hook_;
};

// The configuration of one driver entry, as the configuration file would hold it.
inline enip::EnipDriverConfig readConfig(const std::string& entryJson) {
    auto document = model::parseJson(entryJson);
    return enip::readEnipDriverConfig(model::JsonValue(document, ""));
}

// One packet of the capture file devsim writes (--capture): addresses in host order.
struct CapturedPacket {
    uint32_t from = 0;
    uint32_t to = 0;
    uint16_t fromPort = 0;
    bool tcp = false;
    Bytes payload;
};

// The packets of a capture file; one still being written is left out.
inline std::vector<CapturedPacket> readCapture(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto big16 = [](std::span<const uint8_t> b, size_t at) {
        return static_cast<uint16_t>(b[at] << 8 | b[at + 1]);
    };
    auto big32 = [&](std::span<const uint8_t> b, size_t at) {
        return static_cast<uint32_t>(big16(b, at)) << 16 | big16(b, at + 2);
    };
    constexpr size_t kFileHeader = 24;
    constexpr size_t kRecordHeader = 16;
    std::vector<CapturedPacket> packets;
    for (size_t at = kFileHeader; at + kRecordHeader <= file.size();) {
        size_t length = file[at + 8] | file[at + 9] << 8 | file[at + 10] << 16 |
                        static_cast<size_t>(file[at + 11]) << 24;
        if (file.size() - at - kRecordHeader < length) {
            break;
        }
        auto ip = std::span<const uint8_t>(file).subspan(at + kRecordHeader, length);
        at += kRecordHeader + length;
        size_t ipHeader = ip.empty() ? 0 : (ip[0] & 0x0F) * 4u;
        if (ip.size() < 20 || ipHeader < 20 || ip.size() < ipHeader + 8) {
            continue;
        }
        auto transport = ip.subspan(ipHeader);
        CapturedPacket packet{big32(ip, 12), big32(ip, 16), big16(transport, 0), ip[9] == 6, {}};
        size_t transportHeader = packet.tcp && transport.size() >= 20
                                     ? std::min<size_t>((transport[12] >> 4) * 4u, transport.size())
                                     : 8;
        packet.payload.assign(transport.begin() + static_cast<long>(transportHeader),
                              transport.end());
        packets.push_back(std::move(packet));
    }
    return packets;
}

// The whole encapsulation frames with `command` in a TCP stream.
inline int framesIn(std::span<const uint8_t> stream, uint16_t command) {
    int count = 0;
    size_t frameBytes = 0;
    for (; enip::nextFrame(stream, frameBytes) == enip::FrameState::Complete;
         stream = stream.subspan(frameBytes)) {
        auto header = enip::parseHeader(stream);
        count += header && header->command == command;
    }
    return count;
}

// The encapsulation frames that `counts` in the packets sent to `address`: one per UDP
// datagram, and those cut from each TCP connection's stream.
inline int capturedFrames(const std::vector<CapturedPacket>& packets, uint32_t address,
                          const std::function<bool(const enip::Frame&)>& counted) {
    auto counts = [&](std::span<const uint8_t> bytes) {
        auto frame = enip::parseFrame(bytes);
        return frame && counted(*frame);
    };
    int count = 0;
    std::map<uint64_t, Bytes> streams;  // by the sender's address and port
    for (const auto& packet : packets) {
        if (packet.to != address) {
            continue;
        }
        if (!packet.tcp) {
            count += counts(packet.payload);
            continue;
        }
        auto& stream = streams[uint64_t{packet.from} << 16 | packet.fromPort];
        stream.insert(stream.end(), packet.payload.begin(), packet.payload.end());
    }
    for (const auto& [sender, stream] : streams) {
        size_t frameBytes = 0;
        for (std::span<const uint8_t> rest(stream);
             enip::nextFrame(rest, frameBytes) == enip::FrameState::Complete;
             rest = rest.subspan(frameBytes)) {
            count += counts(rest.first(frameBytes));
        }
    }
    return count;
}

// The bytes waiting to be read in this process's UDP sockets, but for those bound to `port`
// (FrozenHost's): the driver's discovery reads its answers from the others.
inline size_t unreadDatagramBytes(uint16_t port) {
    std::set<std::string> ours;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        auto target = std::filesystem::read_symlink(entry.path(), error).string();
        if (!error && target.starts_with("socket:[")) {
            ours.insert(target.substr(8, target.size() - 9));
        }
    }
    std::ifstream table("/proc/net/udp");
    std::string line;
    std::getline(table, line);  // the column names
    size_t unread = 0;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
            timeout >> inode;
        size_t colon = local.find(':');
        size_t queueColon = queues.find(':');
        if (!ours.contains(inode) || colon == std::string::npos ||
            queueColon == std::string::npos ||
            std::stoul(local.substr(colon + 1), nullptr, 16) == port) {
            continue;
        }
        unread += std::stoul(queues.substr(queueColon + 1), nullptr, 16);
    }
    return unread;
}

// A driver over its own I/O thread and request table, shut down as the session does it.
class DriverTest : public ::testing::Test {
protected:
    void TearDown() override {
        shutDown();
        if (!devsimCapture_.empty()) {
            std::filesystem::remove(devsimCapture_);
        }
    }

    void makeDriver(enip::EnipDriverConfig config, const std::string& name = "ENIP-1") {
        table_ = std::make_shared<api::RequestTable>();
        io_ = enip::startIoThread();
        nextOid_ = std::make_shared<std::atomic<uint32_t>>(1);
        api::DriverIdentity identity{"WS", name, name + " alias", DTL_DRIVER_TYPE_ENIP};
        driver_ = enip::makeEnipDriver(identity, std::move(config), io_, nextOid_);
    }

    // Starts devsim with `args`; the test fails (and this returns false) when it cannot.
    bool startDevsim(std::vector<std::string> args = {}) {
        std::string error;
        bool started = devsim_.start(std::move(args), error);
        EXPECT_TRUE(started) << error;
        return started;
    }
    // The same, capturing what it receives and sends (devsimReceived()).
    bool startCapturingDevsim(std::vector<std::string> args) {
        devsimCapture_ = std::filesystem::temp_directory_path() /
                         ("enipdriver_" + std::to_string(::getpid()) + ".pcap");
        args.insert(args.end(), {"--capture", devsimCapture_.string()});
        return startDevsim(std::move(args));
    }
    // The frames with `command` that devsim received on `address` (host order). devsim
    // captures what it reads before it handles it: a request counted here reached it.
    int devsimReceived(uint32_t address, uint16_t command) const {
        return capturedFrames(
            readCapture(devsimCapture_.string()), address,
            [command](const enip::Frame& f) { return f.header.command == command; });
    }
    // The Message Router requests of `service` that devsim received on `address`.
    int devsimReceivedService(uint32_t address, uint8_t service) const {
        return capturedFrames(
            readCapture(devsimCapture_.string()), address, [service](const enip::Frame& f) {
                auto rr = f.header.command == enip::command::kSendRRData ? enip::parseRRData(f.data)
                                                                         : std::nullopt;
                return rr && !rr->cip.empty() && rr->cip[0] == service;
            });
    }
    // The datagrams with `command` that devsim sent (from any address it serves).
    int devsimSentDatagrams(uint16_t command) const {
        int count = 0;
        for (const auto& packet : readCapture(devsimCapture_.string())) {
            auto header = enip::parseHeader(packet.payload);
            count += !packet.tcp && packet.fromPort == devsim_.port() && header &&
                     header->command == command;
        }
        return count;
    }
    // The bytes devsim sent from `address` over TCP; written when captured.
    size_t devsimSent(uint32_t address) const {
        size_t bytes = 0;
        for (const auto& packet : readCapture(devsimCapture_.string())) {
            bytes += packet.tcp && packet.from == address ? packet.payload.size() : 0;
        }
        return bytes;
    }
    // Waits (at most kCompletionWait) until devsim received `count` requests on `address`.
    bool devsimAsked(uint32_t address, int count) const {
        auto deadline = Clock::now() + kCompletionWait;
        while (devsimReceived(address, enip::command::kSendRRData) < count &&
               Clock::now() < deadline) {
            std::this_thread::sleep_for(milliseconds(1));
        }
        return devsimReceived(address, enip::command::kSendRRData) >= count;
    }
    // On the held clock, the driver node browsed when its discovery waits for its window:
    // once `askedAndAnswered()` (its last request was sent, the answers to it were) holds and
    // the answers are read, the window (counted from the last request) passes, and the
    // discovery must not end a moment before. `port`: where sockets of the test's own (as
    // FrozenHost's) are bound, whose datagrams are not the driver's to read.
    std::vector<api::NodeRecord> discoverOverItsWindow(
        enip::ScopedDriverClock& clock, milliseconds window, uint16_t port,
        const std::function<bool()>& askedAndAnswered) {
        std::vector<api::NodeRecord> nodes;
        EXPECT_EQ(driver_->children("ENIP-1", true, 0, nodes), DTL_E_RETRY);
        EXPECT_TRUE(nodes.empty());
        auto deadline = Clock::now() + kCompletionWait;
        auto ready = [&] { return askedAndAnswered() && unreadDatagramBytes(port) == 0; };
        while (!ready() && Clock::now() < deadline) {
            std::this_thread::sleep_for(milliseconds(1));
        }
        EXPECT_TRUE(ready()) << "not asked and answered";
        // Answers read are taken before a timer that an advance makes due.
        clock.advance(milliseconds(0));
        clock.advance(window - milliseconds(1));
        EXPECT_EQ(driver_->children("ENIP-1", true, 0, nodes), DTL_E_RETRY)
            << "ended before its window";
        clock.advance(milliseconds(1));
        // Without browse: joins it, and starts none once it is over.
        int32_t status = DTL_E_RETRY;
        while (status == DTL_E_RETRY && Clock::now() < deadline) {
            status = driver_->children("ENIP-1", false, 0, nodes);
            std::this_thread::sleep_for(milliseconds(status == DTL_E_RETRY ? 1 : 0));
        }
        EXPECT_EQ(status, DTL_SUCCESS);
        return nodes;
    }
    // The ENIP driver entry of the configuration devsim printed.
    enip::EnipDriverConfig devsimConfig() const {
        auto document = model::parseJson(devsim_.configJson());
        return enip::readEnipDriverConfig(
            model::JsonValue(document, "").at("drivers").array().at(0));
    }

    Bytes route(const std::string& path) {
        Bytes r;
        EXPECT_EQ(driver_->resolve(path, r), DTL_SUCCESS) << path;
        return r;
    }
    // The route of a path's text, as CIP path text gives it: sent as it is, whether or not
    // the driver's tree has such a node.
    static Bytes cipRoute(const std::string& path) {
        Bytes r;
        EXPECT_EQ(enip::resolveBrowsePath("ENIP-1", path, r), DTL_SUCCESS) << path;
        return r;
    }

    uint32_t submit(const Bytes& route, uint8_t service, const Bytes& path, uint32_t timeoutMs,
                    const Bytes& data = {}) {
        uint32_t id = 0;
        auto way = CompletionLog::instance().open(id);
        driver_->submit(*driver_->prepare(route), {service, path, data}, timeoutMs,
                        api::Submission(table_, way));
        return id;
    }
    Result ask(const Bytes& route, uint8_t service, const Bytes& path, uint32_t timeoutMs = 2000,
               const Bytes& data = {}) {
        auto result = CompletionLog::instance().wait(submit(route, service, path, timeoutMs, data));
        EXPECT_TRUE(result.completed)
            << "not completed within " << kCompletionWait.count() << " ms";
        return result;
    }
    Result identityOf(const std::string& path, uint32_t timeoutMs = 2000) {
        return ask(route(path), model::service::kGetAttributesAll,
                   model::logicalPath(model::classId::kIdentity, 1), timeoutMs);
    }

    // As the session ends: the table cancels what is in flight, then the driver and the I/O
    // thread stop. The I/O thread must then run out of work: every socket closed, every timer
    // stopped.
    void shutDown() {
        if (!driver_) {
            return;
        }
        for (const auto& way : table_->close()) {
            api::complete(way, DTL_E_CANCELLED, {}, {});
        }
        driver_->cancelAll();
        enip::stopIoThread(*io_);
        auto deadline = Clock::now() + kCompletionWait;
        while (!io_->context().stopped() && Clock::now() < deadline) {
            std::this_thread::sleep_for(milliseconds(1));
        }
        EXPECT_TRUE(io_->context().stopped()) << "the I/O thread still has work";
        driver_.reset();
        io_.reset();
    }

    VeskWrapper::testing::DevsimProcess devsim_;
    std::filesystem::path devsimCapture_;
    std::shared_ptr<api::RequestTable> table_;
    std::shared_ptr<enip::IoThread> io_;
    std::shared_ptr<std::atomic<uint32_t>> nextOid_;
    std::unique_ptr<api::Driver> driver_;
};

// A TCP listener on 127.0.0.1 (a free port) that plays a device with a script: it counts the
// connections it accepts and answers each whole frame with what the script returns. One
// thread serves every connection; it stops with the object.
class ScriptedPeer {
public:
    struct Action {
        Bytes reply;               // sent as it is; empty: nothing
        bool close = false;        // then close the connection
        bool stopReading = false;  // then read nothing more from it (it stays open)
    };
    using Script = std::function<Action(const enip::Frame& request)>;

    static constexpr uint32_t kSession = 0x11223344;

    // A RegisterSession answered as a device does.
    static Action registerSession(const enip::Frame& request) {
        enip::Header h = request.header;
        h.session = kSession;
        return {enip::encodeFrame(h, enip::encodeRegisterSession()), false};
    }

    explicit ScriptedPeer(Script script) : script_(std::move(script)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof at;
        bool ok = listener_ >= 0 &&
                  ::bind(listener_, reinterpret_cast<sockaddr*>(&at), size) == 0 &&
                  ::listen(listener_, 16) == 0 &&
                  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &size) == 0;
        EXPECT_TRUE(ok) << "cannot listen on 127.0.0.1";
        EXPECT_EQ(::pipe(wake_), 0);
        port_ = ntohs(at.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~ScriptedPeer() {
        stop_ = true;
        char stop = 0;
        EXPECT_EQ(::write(wake_[1], &stop, 1), 1);  // ends the thread's poll at once
        thread_.join();
        for (auto& client : clients_) {
            ::close(client.fd);
        }
        for (int fd : {listener_, wake_[0], wake_[1]}) {
            ::close(fd);
        }
    }

    uint16_t port() const { return port_; }
    int connections() const { return connections_; }

private:
    struct Client {
        int fd = -1;
        Bytes buffered;
        bool reading = true;
    };

    void run() {
        while (!stop_) {
            std::vector<pollfd> polled{{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            for (const auto& client : clients_) {
                polled.push_back({client.fd, static_cast<short>(client.reading ? POLLIN : 0), 0});
            }
            if (::poll(polled.data(), polled.size(), 1000) <= 0 || stop_) {
                continue;
            }
            if (polled[0].revents & POLLIN) {
                int fd = ::accept(listener_, nullptr, nullptr);
                if (fd >= 0) {
                    ++connections_;
                    clients_.push_back({fd, {}});
                }
            }
            for (size_t i = 2; i < polled.size(); ++i) {
                if (polled[i].revents != 0 && !serve(clients_[i - 2])) {
                    ::close(clients_[i - 2].fd);
                    clients_[i - 2].fd = -1;
                }
            }
            std::erase_if(clients_, [](const Client& c) { return c.fd < 0; });
        }
    }

    // False when the connection is to be closed.
    bool serve(Client& client) {
        uint8_t chunk[4096];
        ssize_t count = ::recv(client.fd, chunk, sizeof chunk, 0);
        if (count <= 0) {
            return false;
        }
        client.buffered.insert(client.buffered.end(), chunk, chunk + count);
        size_t frameBytes = 0;
        while (enip::nextFrame(client.buffered, frameBytes) == enip::FrameState::Complete) {
            Bytes bytes(client.buffered.begin(), client.buffered.begin() + frameBytes);
            client.buffered.erase(client.buffered.begin(), client.buffered.begin() + frameBytes);
            Action action = script_(*enip::parseFrame(bytes));
            if (!action.reply.empty() &&
                ::send(client.fd, action.reply.data(), action.reply.size(), MSG_NOSIGNAL) < 0) {
                return false;
            }
            if (action.close) {
                return false;
            }
            if (action.stopReading) {
                client.reading = false;
                return true;
            }
        }
        return true;
    }

    Script script_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    uint16_t port_ = 0;
    std::atomic<int> connections_{0};
    std::atomic<bool> stop_{false};
    std::vector<Client> clients_;  // only the peer's thread touches them
    std::thread thread_;
};

}  // namespace eniptest
