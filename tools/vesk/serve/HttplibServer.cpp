// serveHttp() over Debian's cpp-httplib: its parsing, its bounds on the request line and each
// header line, its thread pool; every request goes to the one handler before the library's own
// routing.
#include <httplib.h>

#include <chrono>
#include <thread>

#include "HttpServer.h"

namespace vesk::serve {
namespace {

// Connections served at once; more wait in the pool's queue. A kept-alive connection holds
// its thread while it waits for the next request, for at most the keep-alive time.
constexpr std::size_t kThreads = 16;
constexpr time_t kKeepAliveSeconds = 2;
constexpr time_t kReadSeconds = 5;
constexpr time_t kWriteSeconds = 5;
constexpr std::size_t kMaxBody = 1024;  // GET only: a body is nothing the server reads
// How often the stop flag is looked at.
constexpr auto kStopPoll = std::chrono::milliseconds(50);

HttpRequest fromLibrary(const httplib::Request& req) {
    HttpRequest out;
    out.method = req.method;
    out.path = req.path;
    for (const auto& [name, value] : req.params) {
        out.query.emplace(name, value);  // the first of a name stays
    }
    out.host = req.get_header_value("Host");
    out.headerCount = req.headers.size();
    return out;
}

void toLibrary(HttpResponse&& response, httplib::Response& res, const std::atomic<bool>& stop) {
    res.status = response.status;
    for (auto& [name, value] : response.headers) {
        res.set_header(name, value);
    }
    if (!response.stream) {
        res.set_content(std::move(response.body), response.contentType);
        return;
    }
    res.set_chunked_content_provider(
        response.contentType,
        [stream = std::move(response.stream), &stop](std::size_t, httplib::DataSink& sink) {
            stream([&sink, &stop](std::string_view piece) {
                return !stop && sink.is_writable() && sink.write(piece.data(), piece.size());
            });
            sink.done();
            return true;
        });
}

}  // namespace

bool httpInBuild() {
    return true;
}

bool serveHttp(const std::string& host, int port, const HttpService& service,
               const std::function<void(int port)>& listening, const std::atomic<bool>& stop,
               std::string& error) {
    httplib::Server server;
    server.new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
    server.set_keep_alive_timeout(kKeepAliveSeconds);
    server.set_read_timeout(kReadSeconds);
    server.set_write_timeout(kWriteSeconds);
    server.set_payload_max_length(kMaxBody);
    server.set_default_headers(
        httplib::Headers(service.everyResponse.begin(), service.everyResponse.end()));
    // Each response goes out in more than one write; Nagle's wait would hold the second one
    // until the browser's delayed acknowledgement.
    server.set_tcp_nodelay(true);
    server.set_pre_routing_handler([&](const httplib::Request& req, httplib::Response& res) {
        // The library compresses text for a client that accepts brotli at brotli's slowest
        // setting: ten times the time of sending a large inventory as it is, for nothing on
        // loopback. The library reads the header from this request, which it owns as mutable.
        const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");
        toLibrary(service.handler(fromLibrary(req)), res, stop);
        return httplib::Server::HandlerResponse::Handled;
    });
    // Called for every error status; the library's own refusals come without a body.
    server.set_error_handler([&](const httplib::Request&, httplib::Response& res) {
        if (res.body.empty()) {
            HttpResponse refusal = service.refusal(res.status);
            res.set_content(std::move(refusal.body), refusal.contentType);
        }
    });
    const int bound = port == 0                         ? server.bind_to_any_port(host)
                      : server.bind_to_port(host, port) ? port
                                                        : -1;
    if (bound <= 0) {
        error = "cannot listen on " + host + ":" + std::to_string(port);
        return false;
    }
    // stop() takes effect only once the server runs.
    std::atomic<bool> ended{false};
    std::thread stopper([&] {
        while (!ended && !(stop && server.is_running())) {
            std::this_thread::sleep_for(kStopPoll);
        }
        server.stop();
    });
    listening(bound);
    server.listen_after_bind();
    ended = true;
    stopper.join();
    return true;
}

}  // namespace vesk::serve
