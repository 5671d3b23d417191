/*
 * Implements DeadlineServer's connection loop with a stream that bounds how long a request's
 * headers may take. process_and_close_socket waits for each keep-alive request, arms the stream's
 * deadline once the request's first bytes are readable, and hands the stream to cpp-httplib's
 * process_request. The stream reads the socket through its own buffer, cutting each wait to the
 * time left while armed. It scans the bytes it hands out for the blank line that ends the headers,
 * which disarms it, so a body is bounded only by the plain read timeout.
 */
#include "deadline_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>

namespace varkoth::devserver {

namespace {

using Clock = std::chrono::steady_clock;

// Waits until sock is ready for events, at most timeout; false on a timeout.
bool WaitFor(int sock, short events, Clock::duration timeout) {
    // Truncates to whole milliseconds and clamps a negative timeout, such as a deadline already
    // passed, to zero, so poll then checks readiness without waiting.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count();
    pollfd p{sock, events, 0};
    int rc = 0;
    do {
        rc = ::poll(&p, 1, static_cast<int>(std::max<long long>(ms, 0)));
    } while (rc < 0 && errno == EINTR);
    return rc > 0;
}

Clock::duration Seconds(time_t sec, time_t usec) {
    return std::chrono::seconds(sec) + std::chrono::microseconds(usec);
}

// If the address cannot be read, ip and port are left untouched; for a family other than IPv4 or
// IPv6, ip becomes empty and port is unchanged.
void AddressOf(int sock, bool remote, std::string& ip, int& port) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    int rc = remote ? ::getpeername(sock, reinterpret_cast<sockaddr*>(&addr), &len)
                    : ::getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &len);
    if (rc != 0)
        return;
    char text[INET6_ADDRSTRLEN] = {};
    if (addr.ss_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&addr);
        ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        port = ntohs(in->sin_port);
    } else if (addr.ss_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&addr);
        ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
        port = ntohs(in6->sin6_port);
    }
    ip = text;
}

// A connection's socket as cpp-httplib reads and writes it. While armed, a
// read fails once the deadline has passed; the blank line that ends the
// headers disarms it.
class DeadlineStream final : public httplib::Stream {
  public:
    DeadlineStream(int sock, Clock::duration readTimeout, Clock::duration writeTimeout)
        : sock_(sock), readTimeout_(readTimeout), writeTimeout_(writeTimeout) {}

    void Arm(Clock::time_point deadline) {
        deadline_ = deadline;
        armed_ = true;
        // Resetting tail_ keeps a partial match left from the previous request's bytes from
        // counting toward this one.
        tail_ = 0;
    }

    bool is_readable() const override { return WaitFor(sock_, POLLIN, readTimeout_); }
    bool is_writable() const override { return WaitFor(sock_, POLLOUT, writeTimeout_); }

    ssize_t read(char* ptr, size_t size) override {
        // Bytes already buffered, which may be the start of a pipelined next request, are handed
        // out without a wait, so the deadline only fails a read that must wait on the socket.
        if (next_ == end_) {
            auto wait = readTimeout_;
            if (armed_)
                wait = std::min(
                    wait, std::chrono::duration_cast<Clock::duration>(deadline_ - Clock::now()));
            if (!WaitFor(sock_, POLLIN, wait))
                return -1;
            ssize_t n = 0;
            do {
                n = ::recv(sock_, buffer_.data(), buffer_.size(), 0);
            } while (n < 0 && errno == EINTR);
            // Returns 0 at end of stream and the error result as it is, leaving the buffer empty.
            if (n <= 0)
                return n;
            next_ = 0;
            end_ = static_cast<std::size_t>(n);
        }
        const std::size_t count = std::min(size, end_ - next_);
        std::memcpy(ptr, buffer_.data() + next_, count);
        next_ += count;
        // Only bytes handed to the parser are scanned, so the headers count as ended when
        // cpp-httplib has read them, not when they arrived.
        if (armed_)
            Watch({ptr, count});
        return static_cast<ssize_t>(count);
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (!WaitFor(sock_, POLLOUT, writeTimeout_))
            return -1;
        ssize_t n = 0;
        do {
            // MSG_NOSIGNAL keeps a peer that has gone away from raising SIGPIPE; the returned
            // count may be less than size.
            n = ::send(sock_, ptr, size, MSG_NOSIGNAL);
        } while (n < 0 && errno == EINTR);
        return n;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        AddressOf(sock_, true, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        AddressOf(sock_, false, ip, port);
    }
    socket_t socket() const override { return sock_; }

  private:
    // Follows the bytes handed out for the "\r\n\r\n" that ends the headers.
    void Watch(std::string_view bytes) {
        static constexpr std::string_view kEnd = "\r\n\r\n";
        for (char c : bytes) {
            // On a mismatch the match restarts at 1 if the byte is itself "\r", else at 0: in
            // "\r\n\r\r\n\r\n" the second "\r" in a row drops 3 to 1, and the last three bytes
            // bring it to 4.
            tail_ = c == kEnd[tail_] ? tail_ + 1 : (c == '\r' ? 1 : 0);
            if (tail_ == kEnd.size()) {
                armed_ = false;
                return;
            }
        }
    }

    int sock_;
    Clock::duration readTimeout_;
    Clock::duration writeTimeout_;
    bool armed_ = false;
    Clock::time_point deadline_{};
    std::size_t tail_ = 0;  // how much of "\r\n\r\n" was seen last
    std::array<char, 4096> buffer_{};
    std::size_t next_ = 0;
    std::size_t end_ = 0;
};

}  // namespace

bool DeadlineServer::process_and_close_socket(socket_t sock) {
    // One stream serves every request of the connection, so bytes it buffered past one request are
    // kept for the next.
    DeadlineStream stream(sock, Seconds(read_timeout_sec_, read_timeout_usec_),
                          Seconds(write_timeout_sec_, write_timeout_usec_));
    bool ret = false;
    // At most keep_alive_max_count_ requests are served; with zero none is, and false is returned.
    // count == 1 marks the connection's last request for process_request.
    for (std::size_t count = keep_alive_max_count_; count > 0; --count) {
        // The next request of the connection, if one comes while the
        // connection may stay idle; the server's stop ends the wait.
        const auto idleEnd = Clock::now() + std::chrono::seconds(keep_alive_timeout_sec_);
        bool ready = false;
        // Waiting in 100 ms slices lets a server stop, which invalidates svr_sock_, end an idle
        // connection within about that time instead of at the end of the keep-alive timeout.
        while (!ready && svr_sock_ != INVALID_SOCKET && Clock::now() < idleEnd)
            ready = WaitFor(sock, POLLIN, std::chrono::milliseconds(100));
        if (!ready || svr_sock_ == INVALID_SOCKET)
            break;
        // The deadline starts when a request's first bytes are readable, so time spent idle
        // between requests does not count against the headers.
        stream.Arm(Clock::now() + headerTime_);
        bool closed = false;
        ret = process_request(stream, count == 1, closed, nullptr);
        if (!ret || closed)
            break;
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    // The result of the last request served, or false if none was.
    return ret;
}

}  // namespace varkoth::devserver
