// A forward HTTP proxy on 127.0.0.1 for tests: it records the request line
// of every request it is asked to carry (absolute form, as a client speaks to
// a proxy), then passes the request to the origin in origin form with
// "Connection: close" and relays the answer back. One request per
// connection; plain http only (no CONNECT). Runs on its own threads from
// construction until the object dies.
#pragma once

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace varkoth::test {

class ForwardProxy {
  public:
    ForwardProxy() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(listener_, 16);
        socklen_t len = sizeof addr;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        acceptor_ = std::thread([this] { AcceptLoop(); });
    }
    ~ForwardProxy() {
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        acceptor_.join();
        {
            std::lock_guard lock(mutex_);
            for (int fd : open_)
                ::shutdown(fd, SHUT_RDWR);
        }
        for (std::thread& t : workers_)
            t.join();
        for (int fd : open_)
            ::close(fd);
        ::close(listener_);
    }
    ForwardProxy(const ForwardProxy&) = delete;
    ForwardProxy& operator=(const ForwardProxy&) = delete;

    // "http://127.0.0.1:<port>"
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // Request lines as received, in arrival order.
    std::vector<std::string> Requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

  private:
    void AcceptLoop() {
        while (!stopping_) {
            int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0)
                return;
            std::lock_guard lock(mutex_);
            open_.push_back(client);
            workers_.emplace_back([this, client] { Carry(client); });
        }
    }

    void Carry(int client) {
        std::string head;
        char buffer[16384];
        while (head.find("\r\n\r\n") == std::string::npos) {
            ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0)
                return;
            head.append(buffer, static_cast<std::size_t>(n));
        }
        const std::size_t lineEnd = head.find("\r\n");
        const std::string line = head.substr(0, lineEnd);
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(line);
        }
        // "GET http://host:port/path HTTP/1.1"
        const std::size_t sp1 = line.find(' ');
        const std::size_t sp2 = line.rfind(' ');
        std::string target = line.substr(sp1 + 1, sp2 - sp1 - 1);
        if (!target.starts_with("http://"))
            return Refuse(client);
        target.erase(0, 7);
        const std::size_t slash = target.find('/');
        std::string hostPort = target.substr(0, slash);
        const std::string path = slash == std::string::npos ? "/" : target.substr(slash);
        std::string port = "80";
        if (std::size_t colon = hostPort.rfind(':'); colon != std::string::npos) {
            port = hostPort.substr(colon + 1);
            hostPort.erase(colon);
        }
        int origin = Connect(hostPort, port);
        if (origin < 0)
            return Refuse(client);
        {
            std::lock_guard lock(mutex_);
            open_.push_back(origin);
        }
        std::string request = line.substr(0, sp1 + 1) + path + line.substr(sp2) + "\r\n";
        std::size_t start = lineEnd + 2;
        const std::size_t headEnd = head.find("\r\n\r\n");
        while (start < headEnd) {
            std::size_t end = head.find("\r\n", start);
            std::string header = head.substr(start, end - start);
            std::string name = header.substr(0, header.find(':'));
            for (char& c : name)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (name != "connection" && name != "proxy-connection")
                request += header + "\r\n";
            start = end + 2;
        }
        request += "Connection: close\r\n\r\n" + head.substr(headEnd + 4);
        if (::send(origin, request.data(), request.size(), MSG_NOSIGNAL) < 0)
            return;
        Relay(client, origin);
    }

    static void Relay(int client, int origin) {
        pollfd fds[2] = {{client, POLLIN, 0}, {origin, POLLIN, 0}};
        char buffer[65536];
        for (;;) {
            if (::poll(fds, 2, 60'000) <= 0)
                return;
            for (int i = 0; i < 2; ++i) {
                if (fds[i].revents == 0)
                    continue;
                ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
                if (n <= 0)
                    return;
                if (::send(fds[1 - i].fd, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL) < 0)
                    return;
            }
        }
    }

    static int Connect(const std::string& host, const std::string& port) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0)
            return -1;
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (::connect(fd, found->ai_addr, found->ai_addrlen) != 0) {
            ::close(fd);
            fd = -1;
        }
        ::freeaddrinfo(found);
        return fd;
    }

    static void Refuse(int client) {
        static const char kBadGateway[] =
            "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        ::send(client, kBadGateway, sizeof kBadGateway - 1, MSG_NOSIGNAL);
    }

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;  // guarded by mutex_
    std::vector<int> open_;              // guarded by mutex_; closed at the end
    std::vector<std::thread> workers_;   // guarded by mutex_ until the acceptor ends
};

}  // namespace varkoth::test
