// A host that has frozen: its EtherNet/IP port is open on a loopback address, over UDP and TCP,
// and nothing ever answers. It counts what reaches it: the datagrams (discovery asked it) and
// the connections the kernel completed for it (something dialled it). Header-only; one object
// is used from one thread.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace VeskWrapper::testing {

class FrozenHost {
public:
    FrozenHost(const std::string& address, uint16_t port) {
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(port);
        ok_ = ::inet_pton(AF_INET, address.c_str(), &at.sin_addr) == 1;
        udp_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        tcp_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        // Beside a devsim on the same port, whose wildcard UDP socket reuses the address too.
        const int reuse = 1;
        for (int fd : {udp_, tcp_}) {
            if (fd >= 0) {
                ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
            }
        }
        const auto* bound = reinterpret_cast<const sockaddr*>(&at);
        ok_ = ok_ && udp_ >= 0 && tcp_ >= 0 && ::bind(udp_, bound, sizeof at) == 0 &&
              ::bind(tcp_, bound, sizeof at) == 0 && ::listen(tcp_, 16) == 0;
    }
    FrozenHost(const FrozenHost&) = delete;
    FrozenHost& operator=(const FrozenHost&) = delete;
    ~FrozenHost() {
        for (int fd : accepted_) {
            ::close(fd);
        }
        for (int fd : {udp_, tcp_}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }

    // Both sockets bound (the address and port were free).
    bool ok() const { return ok_; }

    // Datagrams received so far.
    int datagrams() {
        char buffer[1500];
        while (::recv(udp_, buffer, sizeof buffer, 0) >= 0) {
            ++datagrams_;
        }
        return datagrams_;
    }

    // Connections made to it so far; they stay open and unanswered.
    int connections() {
        for (int fd; (fd = ::accept(tcp_, nullptr, nullptr)) >= 0;) {
            accepted_.push_back(fd);
        }
        return static_cast<int>(accepted_.size());
    }

private:
    bool ok_ = false;
    int udp_ = -1;
    int tcp_ = -1;
    int datagrams_ = 0;
    std::vector<int> accepted_;
};

}  // namespace VeskWrapper::testing
