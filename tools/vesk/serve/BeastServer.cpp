// serveHttp() over Boost.Beast (headers only, with Boost.Asio) where the build has no
// cpp-httplib (the Windows cross build): each connection served by a thread of its own, its
// requests read with Beast's parser under its bounds, one at a time.
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <chrono>
#include <list>
#include <mutex>
#include <thread>

#include "HttpServer.h"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <sys/socket.h>
#include <sys/time.h>
#endif

namespace vesk::serve {
namespace {

namespace net = boost::asio;
namespace http = boost::beast::http;
using tcp = net::ip::tcp;

constexpr std::size_t kThreads = 16;          // connections served at once; more get 503
constexpr std::uint32_t kHeaderBytes = 8192;  // the request line and the header lines together
constexpr std::uint64_t kMaxBody = 1024;      // GET only: a body is nothing the server reads
// session() closes the connection after this many requests, which gives its thread back even when
// the client would go on.
constexpr int kRequestsPerConnection = 100;
constexpr int kSocketSeconds = 5;  // each read and write on a connection
// The timer in serveHttp() looks at the stop flag this often.
constexpr auto kStopPoll = std::chrono::milliseconds(50);

// A blocking read or write that waits longer fails: a client cannot hold a thread for ever.
void boundWaits(tcp::socket& socket) {
#ifdef _WIN32
    // Winsock takes the timeout as a DWORD of milliseconds, here 5 * 1000 = 5000; the other
    // platforms take a timeval, here 5 seconds and 0 microseconds.
    const DWORD ms = kSocketSeconds * 1000;
    const char* value = reinterpret_cast<const char*>(&ms);
    const int size = sizeof ms;
#else
    const timeval tv{kSocketSeconds, 0};
    const void* value = &tv;
    const socklen_t size = sizeof tv;
#endif
    for (const int option : {SO_RCVTIMEO, SO_SNDTIMEO}) {
        setsockopt(socket.native_handle(), SOL_SOCKET, option, value, size);
    }
}

// Gives 0 to 15, or -1 for any other character; 0 cannot signal the error because it is a digit.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// %HH decoded (and "+" as a blank in a query); a "%" without two hex digits stays as it is.
std::string decoded(std::string_view text, bool query) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The bound makes sure that both digits exist, so "%4" at the end is copied as it is.
        // "%41" gives 4 * 16 + 1 = 65, the letter A; i moves by 2 here and by 1 in the loop.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hexDigit(text[i + 1]);
            const int low = hexDigit(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        // The condition is the whole of query && text[i] == '+'. A plus sign sent as %2B was
        // decoded above and so does not become a blank.
        out += query && text[i] == '+' ? ' ' : text[i];
    }
    return out;
}

HttpRequest fromBeast(const http::request<http::empty_body>& req) {
    HttpRequest out;
    out.method = std::string(req.method_string());
    const std::string_view target(req.target().data(), req.target().size());
    const std::size_t question = target.find('?');
    // The target is split while still encoded and each part decoded afterwards, so an encoded
    // separator stays data. Without a "?" the whole target is the path.
    out.path = decoded(target.substr(0, question), false);
    if (question != std::string_view::npos) {
        std::string_view query = target.substr(question + 1);
        while (!query.empty()) {
            const std::size_t amp = query.find('&');
            const std::string_view pair = query.substr(0, amp);
            const std::size_t equals = pair.find('=');
            // emplace() keeps the first value of a repeated name. For "path=a%26b&x" the pairs are
            // path with "a&b" and x with an empty value.
            out.query.emplace(decoded(pair.substr(0, equals), true),
                              equals == std::string_view::npos
                                  ? std::string()
                                  : decoded(pair.substr(equals + 1), true));
            query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        }
    }
    if (const auto host = req.find(http::field::host); host != req.end()) {
        out.host = std::string(host->value());
    }
    out.headerCount = static_cast<std::size_t>(std::distance(req.begin(), req.end()));
    return out;
}

// set() replaces a field of the same name, so the later call wins: in write() a response's own
// header overrides the one from everyResponse, and the content type set after both overrides
// either.
template <typename Message>
void addHeaders(Message& message, const HeaderList& headers) {
    for (const auto& [name, value] : headers) {
        message.set(name, value);
    }
}

// Writes `response`; false when the connection is to be closed after it.
bool write(tcp::socket& socket, HttpResponse&& response, const HeaderList& everyResponse,
           bool keepAlive, const std::atomic<bool>& stop) {
    boost::system::error_code ec;
    const auto status = static_cast<http::status>(response.status);
    if (!response.stream) {
        // 11 is Beast's form of HTTP version 1.1.
        http::response<http::string_body> out{status, 11};
        addHeaders(out, everyResponse);
        addHeaders(out, response.headers);
        out.set(http::field::content_type, response.contentType);
        out.body() = std::move(response.body);
        out.keep_alive(keepAlive);
        // Derives Content-Length from the body, so it has to follow the assignment of the body.
        out.prepare_payload();
        http::write(socket, out, ec);
        return !ec && keepAlive;
    }
    http::response<http::empty_body> out{status, 11};
    addHeaders(out, everyResponse);
    addHeaders(out, response.headers);
    out.set(http::field::content_type, response.contentType);
    // A streamed response ends its connection: the header says so, and this branch returns false
    // whatever happens. The header goes out alone, then each piece as a chunk.
    out.keep_alive(false);
    out.chunked(true);
    http::response_serializer<http::empty_body> serializer{out};
    http::write_header(socket, serializer, ec);
    bool open = !ec;
    response.stream([&](std::string_view piece) {
        // Once a write has failed or the stop was seen, `open` stays false: later pieces are
        // refused without touching the socket, and the false tells the producer to give up.
        if (open && !stop) {
            net::write(socket, http::make_chunk(net::const_buffer(piece.data(), piece.size())), ec);
            open = !ec;
        } else {
            open = false;
        }
        return open;
    });
    // The last chunk marks the body as complete. It is left out after a broken stream, so that the
    // client can tell a cut body from a whole one.
    if (open) {
        net::write(socket, http::make_chunk_last(), ec);
    }
    return false;
}

void session(tcp::socket socket, const HttpService& service, const std::atomic<bool>& stop) {
    boundWaits(socket);
    // Outlives the single request: a read may take in bytes of the next request, and the next
    // parser has to find them here.
    boost::beast::flat_buffer buffer;
    for (int served = 0; served < kRequestsPerConnection && !stop; ++served) {
        // A parser holds one message, so each request needs a new one, and its limits are set
        // again.
        http::request_parser<http::empty_body> parser;
        parser.header_limit(kHeaderBytes);
        parser.body_limit(kMaxBody);
        boost::system::error_code ec;
        http::read(socket, buffer, parser, ec);
        if (ec == http::error::header_limit || ec == http::error::body_limit) {
            HttpResponse refusal = service.refusal(ec == http::error::header_limit ? 431 : 413);
            // Set here again, so that the status is right whatever the callback put into its
            // response.
            refusal.status = ec == http::error::header_limit ? 431 : 413;
            write(socket, std::move(refusal), service.everyResponse, false, stop);
            break;
        }
        if (ec) {
            break;  // the client closed, went silent, or sent no HTTP
        }
        const auto& req = parser.get();
        if (!write(socket, service.handler(fromBeast(req)), service.everyResponse, req.keep_alive(),
                   stop)) {
            break;
        }
    }
    boost::system::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_both, ignored);
}

}  // namespace

bool httpInBuild() {
    return true;
}

bool serveHttp(const std::string& host, int port, const HttpService& service,
               const std::function<void(int port)>& listening, const std::atomic<bool>& stop,
               std::string& error) {
    net::io_context context;
    boost::system::error_code ec;
    // Only a numeric address is accepted; a host name is not resolved and ends in the error below.
    const auto address = net::ip::make_address(host, ec);
    tcp::acceptor acceptor(context);
    const tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
    // One error code runs through all the steps: each is skipped after a failure, so the message
    // names the first thing that went wrong.
    if (!ec) {
        acceptor.open(endpoint.protocol(), ec);
    }
    if (!ec) {
        acceptor.bind(endpoint, ec);
    }
    if (!ec) {
        acceptor.listen(net::socket_base::max_listen_connections, ec);
    }
    if (ec) {
        error = "cannot listen on " + host + ":" + std::to_string(port) + ": " + ec.message();
        return false;
    }

    // The sessions' threads, each with a flag it sets when it ends; ended ones are joined at
    // the next connection, the rest at the end.
    struct Session {
        std::thread thread;
        std::atomic<bool> ended{false};
    };
    // A list, because each thread keeps a reference to its Session, which must not move while
    // others are added or erased.
    std::list<Session> sessions;
    // `ended` is the last thing a thread sets, so joining such a thread hardly waits; with `all`
    // the call blocks until every session is over.
    auto reap = [&](bool all) {
        for (auto it = sessions.begin(); it != sessions.end();) {
            if (all || it->ended) {
                it->thread.join();
                it = sessions.erase(it);
            } else {
                ++it;
            }
        }
    };

    // Each accepted connection starts the next accept, so one is pending at a time. The handlers
    // here and in `watch` run on the thread inside context.run(), so `sessions` needs no lock.
    std::function<void()> accept = [&] {
        acceptor.async_accept([&](boost::system::error_code accepted, tcp::socket socket) {
            if (accepted) {
                return;  // closed at the stop
            }
            reap(false);
            if (sessions.size() >= kThreads) {
                boundWaits(socket);
                HttpResponse busy = service.refusal(503);
                busy.status = 503;
                write(socket, std::move(busy), service.everyResponse, false, stop);
            } else {
                Session& started = sessions.emplace_back();
                started.thread =
                    std::thread([&started, &service, &stop, s = std::move(socket)]() mutable {
                        session(std::move(s), service, stop);
                        started.ended = true;
                    });
            }
            accept();
        });
    };
    net::steady_timer timer(context);
    std::function<void()> watch = [&] {
        timer.expires_after(kStopPoll);
        timer.async_wait([&](boost::system::error_code) {
            if (stop) {
                // Closing completes the pending accept with an error. Neither handler then renews
                // itself, so context.run() has no work left and returns.
                acceptor.close();
                return;
            }
            watch();
        });
    };
    accept();
    watch();
    // Asked from the socket, because with port 0 the system has chosen the number. Clients may
    // connect from now on; they wait in the backlog until run() accepts them.
    listening(acceptor.local_endpoint().port());
    context.run();
    // Must come before the return: the threads still refer to `service`, `stop` and their list
    // entries, and destroying a std::thread that was not joined terminates the process.
    reap(true);
    return true;
}

}  // namespace vesk::serve
