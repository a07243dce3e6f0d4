// vesk serve: the page and the API on one address until Ctrl-C.
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <thread>

#include "../Commands.h"
#include "../Host.h"
#include "HttpServer.h"
#include "Listen.h"
#include "Routes.h"

namespace vesk {
namespace {

std::atomic<bool> stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

extern "C" void onStopSignal(int) {
    stopRequested = true;
}

// After Ctrl-C: requests in flight end with the host library's shutdown; whatever still runs
// after this long is not waited for.
constexpr auto kShutdownBound = std::chrono::seconds(10);
constexpr auto kSignalPoll = std::chrono::milliseconds(50);

}  // namespace

int runServe(const std::string& listen) {
    std::string problem;
    const auto address = serve::parseListen(listen, problem);
    if (!address) {
        std::cerr << "vesk: --listen " << quoted(listen) << ": " << problem << '\n';
        return kExitUsage;
    }
    if (!serve::httpInBuild()) {
        std::cerr << "vesk: serve is not in this build (it has no HTTP server library)\n";
        return kExitUsage;
    }
    if (!address->loopback) {
        std::cerr << "vesk: warning: listening on " << address->host
                  << ", not on loopback: anyone who can reach this address can read the "
                     "network's devices through it\n";
    }
    std::signal(SIGINT, onStopSignal);
    std::signal(SIGTERM, onStopSignal);

    std::unique_ptr<serve::Routes> routes;
    std::mutex endGuard;
    std::condition_variable endChanged;
    bool ended = false;
    // Watches for Ctrl-C: shuts the host library down, so that requests in flight end, then
    // bounds the wait for them.
    std::thread watcher([&] {
        std::unique_lock hold(endGuard);
        while (!ended && !stopRequested) {
            endChanged.wait_for(hold, kSignalPoll);
        }
        if (ended) {
            return;
        }
        hold.unlock();
        VeskWrapper::BrowseProvider::Instance().Dispose();
        hold.lock();
        if (!endChanged.wait_for(hold, kShutdownBound, [&] { return ended; })) {
            std::cerr << "vesk: requests still running after the shutdown; stopping anyway\n";
            std::_Exit(kExitFailed);
        }
    });
    std::string error;
    const serve::HttpService service{
        serve::securityHeaders(),
        [&](const serve::HttpRequest& request) { return routes->answer(request); }, serve::refusal};
    const bool served = serve::serveHttp(
        address->host, address->port, service,
        [&](int port) {
            routes = std::make_unique<serve::Routes>(serve::hostNames(*address, port));
            std::cout << "vesk: serving http://" << serve::urlHost(*address) << ':' << port
                      << "/ (Ctrl-C stops)" << std::endl;
        },
        stopRequested, error);
    {
        std::lock_guard hold(endGuard);
        ended = true;
    }
    endChanged.notify_all();
    watcher.join();
    if (!served) {
        return fail(error);
    }
    return kExitOk;
}

}  // namespace vesk
