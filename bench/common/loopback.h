// A file server on 127.0.0.1 in a child process, so the server's buffers
// never count as the launcher's memory (with process_status.h, the measured
// process's own figures). Header only; cpp-httplib must be linked.
#pragma once

#include <fcntl.h>
#include <httplib.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "process_status.h"

namespace varkoth::bench {

// Serves file at route, and "ok" to any request below /vvapi/ (reports), from
// a forked child; call before any thread exists. Returns the child's pid, or
// -1; the bound port arrives in port (0 when the server did not start).
inline pid_t StartFileServer(const std::string& route, const std::string& file, int& port) {
    int fds[2];
    if (::pipe(fds) != 0)
        return -1;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        int fd = ::open(file.c_str(), O_RDONLY);
        std::error_code ec;
        const auto size = static_cast<std::size_t>(std::filesystem::file_size(file, ec));
        httplib::Server server;
        server.Get(route, [&](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(
                size, "application/octet-stream",
                [fd](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                    std::vector<char> buffer(std::min<std::size_t>(length, 1 << 20));
                    ssize_t n =
                        ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(offset));
                    return n > 0 && sink.write(buffer.data(), static_cast<std::size_t>(n));
                });
        });
        server.Get(R"(/vvapi/.*)", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("ok", "text/plain");
        });
        int p = server.bind_to_any_port("127.0.0.1");
        if (::write(fds[1], &p, sizeof p) != sizeof p)
            _exit(1);
        ::close(fds[1]);
        server.listen_after_bind();
        _exit(0);
    }
    ::close(fds[1]);
    if (::read(fds[0], &port, sizeof port) != sizeof port)
        port = 0;
    ::close(fds[0]);
    return pid;
}

}  // namespace varkoth::bench
