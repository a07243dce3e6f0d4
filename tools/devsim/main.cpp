// devsim: serves a network description as EtherNet/IP devices on loopback addresses, TCP and
// UDP, until SIGINT or SIGTERM. Exit status 0 on a clean stop, 1 when the network cannot be
// loaded or served, 2 on a usage error.
#include <sys/resource.h>

#include <CLI/CLI.hpp>
#include <asio.hpp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "AddressMap.h"
#include "AtomicFile.h"
#include "BuiltinPlant.h"
#include "HostConfig.h"
#include "PcapWriter.h"
#include "Server.h"
#include "model/Description.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
// 64u << 20 is 67,108,864 bytes. The error text in readNetworkFile repeats the limit and has to
// change with it.
constexpr std::uintmax_t kMaxFileBytes = 64u << 20;

// Printed below the options by --help. The 1 MiB and the exit statuses are plain text here, so
// they must be kept in step with Limits::maxPendingOutput and the constants above by hand.
constexpr const char* kFooter =
    "Each device of the description's top-level network listens on its own loopback "
    "address, TCP and UDP: the last three bytes of its address are kept (10.10.0.5 is served "
    "on 127.10.0.5) unless the device gives \"loopback\": \"127.x.y.z\". Linux answers on "
    "every 127/8 address of lo without any set-up. Modules and bridged devices are reached by "
    "Unconnected Send through the top-level device, inside the simulator.\n"
    "A ListIdentity sent to a broadcast address (such as 127.255.255.255) is answered by every "
    "device after a random delay up to the maximum its sender context asks for; sent to a "
    "device's own address or over TCP, at once.\n"
    "Limits: --max-sessions TCP connections per device (one more is accepted and closed at "
    "once); a connection without a complete frame for --idle-timeout-ms, or with a frame begun "
    "and not finished within --frame-timeout-ms, is closed; so is one that leaves more than "
    "1 MiB of replies unread.\n"
    "Exit status: 0 after SIGINT or SIGTERM, 1 when the network cannot be loaded or served, "
    "2 usage error.";

// On failure `text` keeps what it held and `error` starts with the path. The size is checked
// first, so that an oversized file is turned away before any of it is in memory.
bool readNetworkFile(const std::string& path, std::string& text, std::string& error) {
    std::error_code failure;
    auto size = std::filesystem::file_size(path, failure);
    if (failure) {
        error = path + ": " + failure.message();
        return false;
    }
    if (size > kMaxFileBytes) {
        error = path + ": larger than 64 MiB";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    // An empty file is no error at this point: inserting no characters marks `content` as failed,
    // not `in`. The empty text is passed on for loadNetwork to judge.
    content << in.rdbuf();
    if (!in) {
        error = path + ": cannot be read";
        return false;
    }
    text = content.str();
    return true;
}

// Thousands of connections need as many descriptors as the hard limit allows.
void raiseDescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        // A failure is only reported, because the server can still run with the limit it has.
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
            std::perror("devsim: cannot raise the limit of open files");
        }
    }
}

// The order of the local objects matters, since they are destroyed in reverse: the server goes
// before the context it refers to, and both go before the io_context and the capture file. Returns
// once the io_context has no work left or when something fails during set-up.
int serve(const std::vector<devsim::ServedDevice>& devices, uint16_t port,
          const devsim::Limits& limits, const std::string& readyFile,
          const std::string& capturePath) {
    raiseDescriptorLimit();
    std::unique_ptr<devsim::PcapWriter> capture;
    if (!capturePath.empty()) {
        std::string error;
        capture = devsim::PcapWriter::open(capturePath, error);
        if (!capture) {
            std::cerr << "devsim: " << error << '\n';
            return kExitFailed;
        }
    }
    // The argument is asio's concurrency hint: one thread will run this context.
    asio::io_context io(1);
    devsim::ServerContext context(io);
    context.limits = limits;
    context.capture = capture.get();
    devsim::Server server(context, devices);
    std::string error;
    if (!server.listen(port, error)) {
        std::cerr << "devsim: " << error << '\n';
        return kExitFailed;
    }
    asio::signal_set signals(io, SIGINT, SIGTERM);
    // asio delivers the signal as an ordinary handler inside io.run(), not in signal context, so
    // stop() may be called directly. Once the listeners and connections are closed, run() returns
    // and the exit status is 0.
    signals.async_wait([&](const std::error_code& failure, int) {
        if (!failure) {
            server.stop();
        }
    });
    for (const auto& endpoint : server.endpoints()) {
        const auto& served = endpoint->served();
        std::cout << endpoint->addressText() << "  " << served.device->name << "  ("
                  << served.address << ")\n";
    }
    // std::endl also flushes, so a program reading this through a pipe sees the line before
    // io.run() blocks.
    std::cout << "devsim: serving " << devices.size() << " devices" << std::endl;
    // Has to follow listen(), because server.port() holds the port in use only from then on.
    if (!readyFile.empty() &&
        !devsim::writeFileAtomically(readyFile, devsim::hostConfigJson(devices, server.port()),
                                     error)) {
        std::cerr << "devsim: ready file " << error << '\n';
        server.stop();
        return kExitFailed;
    }
    io.run();
    return kExitOk;
}

int run(int argc, char** argv) {
    CLI::App app{"Serves a network description as EtherNet/IP devices on loopback addresses.",
                 "devsim"};
    app.footer(kFooter);
    app.set_version_flag("--version", "devsim " VESK_VERSION);
    std::string networkPath;
    app.add_option("NETWORK", networkPath,
                   "network description (JSON, see networks/README.md); default the built-in "
                   "plant");
    // The range check on this option makes the later casts to uint16_t lossless.
    int port = dtl::enip::kDefaultPort;
    app.add_option("--port", port,
                   "TCP and UDP port of every device (default 44818; 0: a free one, the same "
                   "for all)")
        ->check(CLI::Range(0, 65535));
    bool printConfig = false;
    app.add_flag("--print-config", printConfig,
                 "print the host library configuration for the devices and exit without "
                 "listening");
    std::string readyFile;
    app.add_option("--ready-file", readyFile,
                   "once every listener is up, write the host library configuration (with the "
                   "port in use) to this file");
    std::string capturePath;
    app.add_option("--capture", capturePath,
                   "write every frame received and sent to this pcap file (raw IPv4)");
    devsim::Limits limits;
    app.add_option("--max-sessions", limits.maxSessions, "TCP connections per device (default 256)")
        ->check(CLI::Range(1, 100000));
    // The lower bound of 1 matters: with 0 the deadline would have passed as soon as the
    // connection started, and the watchdog would close it. The upper bound is 24 hours.
    app.add_option("--idle-timeout-ms", limits.idleTimeoutMs,
                   "close a connection without a complete frame for this long (default 60000)")
        ->check(CLI::Range(1, 86400000));
    app.add_option("--frame-timeout-ms", limits.frameTimeoutMs,
                   "close a connection whose frame is not complete within this (default 10000)")
        ->check(CLI::Range(1, 86400000));
    try {
        // CLI11 reports help and version by throwing CLI::Success, which is itself a ParseError.
        // Its handler therefore has to come first, or --help would end with the usage status.
        app.parse(argc, argv);
    } catch (const CLI::Success& done) {
        return app.exit(done) == 0 ? kExitOk : kExitUsage;  // help or the version
    } catch (const CLI::ParseError& error) {
        std::cerr << "devsim: " << error.what() << "\nRun 'devsim --help' for more information.\n";
        return kExitUsage;
    }
    // A free port is known only after listening, which --print-config does not do, so the printed
    // configuration would carry port 0.
    if (printConfig && port == 0) {
        std::cerr << "devsim: --print-config needs the port the devices will use, not 0\n";
        return kExitUsage;
    }

    // The built-in plant is the default. A file named on the command line replaces the text, and
    // `source` then names that file in later messages.
    std::string text = devsim::builtinPlant();
    std::string source = "built-in plant";
    std::string error;
    if (!networkPath.empty()) {
        source = networkPath;
        if (!readNetworkFile(networkPath, text, error)) {
            std::cerr << "devsim: " << error << '\n';
            return kExitFailed;
        }
    }
    auto loaded = dtl::model::loadNetwork(text, source);
    if (!loaded.network) {
        std::cerr << "devsim: " << loaded.error << '\n';
        return kExitFailed;
    }
    // map.devices reaches the devices through pointers, so `loaded` has to stay alive until
    // serve() returns.
    auto map = devsim::mapAddresses(*loaded.network);
    if (!map.error.empty()) {
        std::cerr << "devsim: " << source << ": " << map.error << '\n';
        return kExitFailed;
    }
    // Comes after loading and mapping, so --print-config also ends with status 1 on a description
    // that could not be served.
    if (printConfig) {
        std::cout << devsim::hostConfigJson(map.devices, static_cast<uint16_t>(port));
        return kExitOk;
    }
    return serve(map.devices, static_cast<uint16_t>(port), limits, readyFile, capturePath);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const int status = run(argc, argv);
        // Buffered output may fail only when it is flushed, for example on a full disk. Without
        // this check, --print-config could leave a cut-off configuration and still report success.
        if (!std::cout.flush()) {
            std::cerr << "devsim: cannot write the output\n";
            return kExitFailed;
        }
        return status;
    } catch (const std::exception& error) {
        // Both handlers go on to the final return, so an exception ends the program with status 1
        // and a message rather than through std::terminate.
        std::cerr << "devsim: unexpected failure: " << error.what() << '\n';
    } catch (...) {
        std::cerr << "devsim: unexpected failure\n";
    }
    return kExitFailed;
}
