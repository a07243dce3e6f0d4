// The device simulator under load, in this process on a thread of its own, with raw clients
// over asio on the benchmark's thread: the requests per second that one simulated device
// answers over one session with 64 Get_Attributes_All in flight, the same over 1,000 devices
// with one session each, and the start-up of 1,000 devices (description loaded, every
// listener up).
#include <sys/resource.h>

#include <benchmark/benchmark.h>

#include <asio.hpp>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AddressMap.h"
#include "Server.h"
#include "host_network.h"
#include "model/Description.h"
#include "model/Epath.h"
#include "wire/Cpf.h"
#include "wire/Encapsulation.h"
#include "wire/MessageRouter.h"

namespace {

namespace enip = dtl::enip;
namespace model = dtl::model;

constexpr size_t kInFlight = 64;

void raiseDescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// `count` stand-alone devices on the driver's network.
std::string devicesNetwork(size_t count) {
    std::string json = R"({"devices": [)";
    for (size_t n = 0; n < count; ++n) {
        hostbench::append(json, {n > 0 ? ",\n" : "", R"({"address": ")", hostbench::address(n),
                                 R"(", "identity": [)"});
        hostbench::appendIdentity(json, n + 1, 2, 75, "Bench Drive");
        json += "]}";
    }
    return json + "]}";
}

// devsim serving a network, its io_context run by a thread of its own.
class RunningServer {
public:
    explicit RunningServer(const std::string& description) {
        raiseDescriptorLimit();
        network_ = model::loadNetwork(description, "bench").network;
        map_ = devsim::mapAddresses(*network_);
        context_ = std::make_unique<devsim::ServerContext>(io_);
        server_ = std::make_unique<devsim::Server>(*context_, map_.devices);
        std::string error;
        if (!server_->listen(0, error)) {
            throw std::runtime_error(error);
        }
        thread_ = std::thread([this] { io_.run(); });
    }
    ~RunningServer() {
        asio::post(io_, [this] { server_->stop(); });
        thread_.join();
    }
    uint16_t port() const { return server_->port(); }
    const std::vector<devsim::ServedDevice>& devices() const { return map_.devices; }

private:
    asio::io_context io_{1};
    std::shared_ptr<const model::Network> network_;
    devsim::AddressMap map_;
    std::unique_ptr<devsim::ServerContext> context_;
    std::unique_ptr<devsim::Server> server_;
    std::thread thread_;
};

enip::Header header(uint16_t command, uint32_t session) {
    enip::Header h;
    h.command = command;
    h.session = session;
    return h;
}

// Requests still to be sent, shared by the sessions of one run.
struct Budget {
    size_t left = 0;

    size_t take(size_t wanted) {
        size_t taken = std::min(wanted, left);
        left -= taken;
        return taken;
    }
};

// One session that keeps a window of Get_Attributes_All requests outstanding: each reply
// read sends the next request while the budget lasts.
class PipelinedSession {
public:
    PipelinedSession(asio::io_context& io, uint32_t address, uint16_t port, Budget& budget)
        : socket_(io), budget_(budget) {
        socket_.connect({asio::ip::address_v4(address), port});
        socket_.set_option(asio::ip::tcp::no_delay(true));
        auto reg = enip::encodeFrame(header(enip::command::kRegisterSession, 0),
                                     enip::encodeRegisterSession());
        asio::write(socket_, asio::buffer(reg));
        std::vector<uint8_t> reply(enip::kHeaderSize + 4);
        asio::read(socket_, asio::buffer(reply));
        auto path = model::logicalPath(model::classId::kIdentity, 1);
        request_ = enip::encodeFrame(
            header(enip::command::kSendRRData, enip::parseHeader(reply)->session),
            enip::encodeRRData(enip::encodeRequest({model::service::kGetAttributesAll, path, {}})));
    }

    void start(size_t window) {
        inFlight_ = budget_.take(window);
        if (inFlight_ > 0) {
            send(inFlight_);
            read();
        }
    }

private:
    void send(size_t count) {
        auto batch = std::make_shared<std::vector<uint8_t>>();
        for (size_t i = 0; i < count; ++i) {
            batch->insert(batch->end(), request_.begin(), request_.end());
        }
        asio::async_write(socket_, asio::buffer(*batch), [batch](std::error_code, size_t) {});
    }

    void read() {
        socket_.async_read_some(asio::buffer(chunk_), [this](std::error_code error, size_t n) {
            if (error) {
                throw std::runtime_error("devsim closed a session: " + error.message());
            }
            buffered_.insert(buffered_.end(), chunk_.begin(), chunk_.begin() + n);
            size_t at = 0;
            size_t frame = 0;
            size_t replies = 0;
            while (enip::nextFrame(std::span(buffered_).subspan(at), frame) ==
                   enip::FrameState::Complete) {
                at += frame;
                ++replies;
            }
            buffered_.erase(buffered_.begin(), buffered_.begin() + static_cast<long>(at));
            size_t more = budget_.take(replies);
            inFlight_ = inFlight_ - replies + more;
            if (more > 0) {
                send(more);
            }
            if (inFlight_ > 0) {
                read();
            }
        });
    }

    asio::ip::tcp::socket socket_;
    Budget& budget_;
    std::vector<uint8_t> request_;
    std::array<uint8_t, 65536> chunk_{};
    std::vector<uint8_t> buffered_;
    size_t inFlight_ = 0;
};

// Each iteration answers `perIteration` requests spread over one session per device, each
// session with `window` requests in flight.
void requestsPerSecond(benchmark::State& state, size_t devices, size_t window,
                       size_t perIteration) {
    RunningServer server(devicesNetwork(devices));
    asio::io_context io(1);
    Budget budget;
    std::vector<std::unique_ptr<PipelinedSession>> sessions;
    for (const auto& served : server.devices()) {
        sessions.push_back(
            std::make_unique<PipelinedSession>(io, served.loopback, server.port(), budget));
    }
    for (auto _ : state) {
        budget.left = perIteration;
        for (auto& session : sessions) {
            session->start(window);
        }
        io.restart();
        io.run();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * perIteration));
    state.counters["in_flight"] = static_cast<double>(devices * window);
}

void oneDevice64InFlight(benchmark::State& state) {
    requestsPerSecond(state, 1, kInFlight, 20000);
}
BENCHMARK(oneDevice64InFlight)->Unit(benchmark::kMillisecond)->UseRealTime();

void thousandDevices8InFlightEach(benchmark::State& state) {
    requestsPerSecond(state, 1000, 8, 100000);
}
BENCHMARK(thousandDevices8InFlightEach)->Unit(benchmark::kMillisecond)->UseRealTime();

// From the description text to every listener up, and back down.
void startThousandDevices(benchmark::State& state) {
    raiseDescriptorLimit();
    std::string description = devicesNetwork(1000);
    for (auto _ : state) {
        auto network = model::loadNetwork(description, "bench").network;
        auto map = devsim::mapAddresses(*network);
        asio::io_context io(1);
        devsim::ServerContext context(io);
        devsim::Server server(context, map.devices);
        std::string error;
        if (!server.listen(0, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        state.PauseTiming();
        server.stop();
        io.run();
        state.ResumeTiming();
    }
}
BENCHMARK(startThousandDevices)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
