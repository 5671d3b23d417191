// The transport of the substitute hall message library and the hall
// simulator: message records (hall/hall_record.h) back to back over a
// Unix-domain stream socket. The socket's path is $VARKOTH_HALL_SOCKET, else
// $XDG_RUNTIME_DIR/varkoth-hall.sock, else /tmp/varkoth-hall-<uid>.sock. Each
// end accepts only a peer running as the same user. The library's first
// record on a new connection has type 0 and carries the initialisation text.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "hall/hall_record.h"

namespace varkoth::hallwire {

inline constexpr std::int32_t kHelloType = 0;

inline std::string SocketPath() {
    const char* path = std::getenv("VARKOTH_HALL_SOCKET");
    if (path != nullptr && *path != '\0')
        return path;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && *runtime == '/')
        return std::string(runtime) + "/varkoth-hall.sock";
    return "/tmp/varkoth-hall-" + std::to_string(::getuid()) + ".sock";
}

// False when the path does not fit a socket address.
inline bool FillAddress(const std::string& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

inline bool PeerIsSameUser(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
}

// Moves all `size` bytes with `step` (send or recv), resuming after signals.
template <typename Byte, typename Step>
bool MoveAll(Byte* bytes, std::size_t size, Step step) {
    while (size > 0) {
        ssize_t n = step(bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

inline bool WriteAll(int fd, const void* data, std::size_t size) {
    return MoveAll(
        static_cast<const unsigned char*>(data), size,
        [fd](const unsigned char* b, std::size_t n) { return ::send(fd, b, n, MSG_NOSIGNAL); });
}

inline bool ReadAll(int fd, void* data, std::size_t size) {
    return MoveAll(static_cast<unsigned char*>(data), size,
                   [fd](unsigned char* b, std::size_t n) { return ::recv(fd, b, n, 0); });
}

// One whole record; nullopt at the end of the stream or for a header that
// announces a negative or too long payload.
inline std::optional<std::vector<unsigned char>> ReadRecord(int fd) {
    std::vector<unsigned char> record(kHallHeaderBytes);
    if (!ReadAll(fd, record.data(), record.size()))
        return std::nullopt;
    HallRecordHeader header = ReadHallRecordHeader(record.data());
    if (header.length < 0 || static_cast<std::size_t>(header.length) > kMaxHallPayload)
        return std::nullopt;
    record.resize(kHallHeaderBytes + static_cast<std::size_t>(header.length));
    if (!ReadAll(fd, record.data() + kHallHeaderBytes, record.size() - kHallHeaderBytes))
        return std::nullopt;
    return record;
}

}  // namespace varkoth::hallwire
