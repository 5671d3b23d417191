// varkoth-hall-sim: a stand-in for the game hall's end of the message link.
// It listens on the hall socket (see tools/vvhall-lib/hall_socket.h), accepts
// one launcher connection at a time (same user only), sends a type-4 message
// ("bring the game window to the front") as soon as a launcher connects, and
// prints every record it receives. Commands on standard input:
//   <type> [text]   send a message of that type with the text as payload
//   close           drop the current connection
//   quit            end
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "hall_socket.h"

namespace {

using namespace varkoth;

// Written only by the signal handler and read by the main loop's condition; volatile sig_atomic_t
// is the type a handler may set.
volatile sig_atomic_t stopRequested = 0;

void RequestStop(int) {
    stopRequested = 1;
}

// Printable ASCII is copied as it is. Every other byte, and the backslash itself, becomes \xNN, so
// any backslash in the output starts an escape: a line feed shows as "\x0a" and '\' as "\x5c".
std::string Printable(const unsigned char* data, std::size_t size) {
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
        unsigned char c = data[i];
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out.push_back(static_cast<char>(c));
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            out += escaped;
        }
    }
    return out;
}

// Reports the outcome on standard output. An empty result from MakeHallRecord means the payload
// was too large; a client of -1 means no launcher is connected.
bool SendRecord(int client, std::int32_t type, const std::string& text) {
    auto record = MakeHallRecord(type, text.data(), text.size());
    if (!record) {
        std::printf("not sent: payload over %zu bytes\n", kMaxHallPayload);
        return false;
    }
    if (client < 0 || !hallwire::WriteAll(client, record->data(), record->size())) {
        std::printf("not sent: no launcher connected\n");
        return false;
    }
    std::printf("sent type %d (%zu bytes)\n", type, text.size());
    return true;
}

// Returns the listening descriptor, or -1 after printing why.
int Listen(const std::string& path) {
    sockaddr_un address{};
    if (!hallwire::FillAddress(path, address)) {
        std::fprintf(stderr, "varkoth-hall-sim: socket path too long: %s\n", path.c_str());
        return -1;
    }
    // lstat does not follow a symlink, and only a socket is removed, so any other file at the path
    // stays and bind then fails.
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode))
        ::unlink(path.c_str());  // left over from an earlier run
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The mask applies while bind creates the socket file, making it owner-only; it is restored
    // whether or not binding succeeded.
    mode_t old = ::umask(077);  // only this user may connect
    bool ok = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
              ::listen(fd, 4) == 0;
    ::umask(old);
    if (!ok) {
        std::fprintf(stderr, "varkoth-hall-sim: cannot listen on %s: %s\n", path.c_str(),
                     std::strerror(errno));
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

// One command line from standard input; false for "quit".
bool RunCommand(const std::string& line, int& client) {
    if (line.empty())
        return true;
    if (line == "quit")
        return false;
    if (line == "close") {
        if (client >= 0) {
            ::close(client);
            client = -1;
            std::printf("disconnected\n");
        }
        return true;
    }
    // The number must end the line or be followed by a space: "4 hi" sends type 4 with "hi", "4"
    // sends an empty payload, and "4x" prints the help. Everything after the first space is the
    // payload, including any further spaces.
    char* end = nullptr;
    long type = std::strtol(line.c_str(), &end, 10);
    if (end == line.c_str() || (*end != '\0' && *end != ' ')) {
        std::printf("commands: <type> [text] | close | quit\n");
        return true;
    }
    SendRecord(client, static_cast<std::int32_t>(type), *end == ' ' ? std::string(end + 1) : "");
    return true;
}

void Usage() {
    std::fprintf(stderr,
                 "usage: varkoth-hall-sim [--socket PATH] [--no-raise]\n"
                 "  --socket PATH  listen here (default: $VARKOTH_HALL_SOCKET, else\n"
                 "                 $XDG_RUNTIME_DIR/varkoth-hall.sock)\n"
                 "  --no-raise     do not send type 4 when a launcher connects\n");
}

}  // namespace

int main(int argc, char** argv) {
    std::string path = hallwire::SocketPath();
    bool raiseOnConnect = true;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--socket" && i + 1 < argc) {
            path = argv[++i];
        } else if (arg == "--no-raise") {
            raiseOnConnect = false;
        } else {
            Usage();
            return 2;
        }
    }
    // Line buffering makes each message appear at once even when standard output is a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // The handler only sets the flag. A signal during poll makes it fail with EINTR, and the loop
    // then goes round and sees the flag in its condition.
    struct sigaction action {};
    action.sa_handler = RequestStop;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);

    int listener = Listen(path);
    if (listener < 0)
        return 1;
    std::printf("listening on %s\n", path.c_str());

    int client = -1;
    bool stdinOpen = true;
    std::string input;
    bool running = true;
    while (running && stopRequested == 0) {
        // One slot holds either the listener or the current client, so while a launcher is
        // connected new connections wait in the backlog. After end of input, -1 makes poll ignore
        // standard input.
        pollfd fds[2] = {{client >= 0 ? client : listener, POLLIN, 0},
                         {stdinOpen ? 0 : -1, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // Hangup and error events also lead to ReadRecord, whose failure closes the connection.
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            if (client < 0) {
                int accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (accepted >= 0 && !hallwire::PeerIsSameUser(accepted)) {
                    std::printf("refused a connection of another user\n");
                    ::close(accepted);
                } else if (accepted >= 0) {
                    client = accepted;
                }
            } else if (auto record = hallwire::ReadRecord(client)) {
                HallRecordHeader header = ReadHallRecordHeader(record->data());
                std::string payload =
                    Printable(record->data() + kHallHeaderBytes, record->size() - kHallHeaderBytes);
                if (header.type == hallwire::kHelloType) {
                    std::printf("connected: %s\n", payload.c_str());
                    if (raiseOnConnect)
                        SendRecord(client, 4, "");
                } else {
                    std::printf("received type %d (%d bytes): %s\n", header.type, header.length,
                                payload.c_str());
                }
            } else {
                ::close(client);
                client = -1;
                std::printf("disconnected\n");
            }
        }
        if ((fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            char buffer[4096];
            ssize_t n = ::read(0, buffer, sizeof buffer);
            if (n <= 0) {
                // No further reads are made on standard input; the loop then waits only on the
                // socket slot.
                stdinOpen = false;  // keep serving until quit or a signal
                continue;
            }
            input.append(buffer, static_cast<std::size_t>(n));
            // Runs every complete line in the buffer and stops after "quit". An unfinished line
            // stays in input until the rest of it arrives; a trailing carriage return is dropped
            // from each line.
            for (std::size_t end; running && (end = input.find('\n')) != std::string::npos;) {
                std::string line = input.substr(0, end);
                input.erase(0, end + 1);
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                running = RunCommand(line, client);
            }
        }
    }
    // The socket file is removed on exit, so the next run finds no leftover path.
    if (client >= 0)
        ::close(client);
    ::close(listener);
    ::unlink(path.c_str());
    return 0;
}
