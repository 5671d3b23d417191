// nginx as the benchmarks' static file server on 127.0.0.1, in a child
// process with a configuration of its own (no daemon, one process, every
// path below the given folder), so the benchmarks measure against the kind of
// server operators run: sendfile, ranges, keep-alive. Requests below /vvapi/
// (the launcher's reports) answer "ok". Header only.
#pragma once

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace varkoth::bench {

class NginxServer {
  public:
    // Serves root (a folder) on a free loopback port; ok() tells whether it
    // answers. state holds the configuration, logs and temporary folders.
    // rateKiB, when not 0, caps each answer at that many KiB a second (a
    // player's line rather than loopback).
    NginxServer(const std::string& root, const std::string& state, unsigned rateKiB = 0) {
        namespace fs = std::filesystem;
        fs::create_directories(state);
        for (int attempt = 0; attempt < 5 && !ok(); ++attempt) {
            port_ = FreePort();
            const std::string conf = state + "/nginx.conf";
            std::ofstream(conf) << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
                                << "error_log " << state << "/error.log;\n"
                                << "pid " << state << "/nginx.pid;\n"
                                << "events { worker_connections 64; }\n"
                                << "http {\n  access_log off;\n  sendfile on;\n"
                                << "  client_body_temp_path " << state << "/body;\n"
                                << "  proxy_temp_path " << state << "/proxy;\n"
                                << "  fastcgi_temp_path " << state << "/fastcgi;\n"
                                << "  uwsgi_temp_path " << state << "/uwsgi;\n"
                                << "  scgi_temp_path " << state << "/scgi;\n"
                                << "  default_type application/octet-stream;\n"
                                << "  limit_rate " << rateKiB << "k;\n"
                                << "  server {\n    listen 127.0.0.1:" << port_ << ";\n"
                                << "    root " << root << ";\n"
                                << "    location /vvapi/ { return 200 \"ok\"; }\n"
                                << "  }\n}\n";
            pid_ = ::fork();
            if (pid_ == 0) {
                ::execlp("nginx", "nginx", "-q", "-p", state.c_str(), "-c", conf.c_str(),
                         static_cast<char*>(nullptr));
                _exit(127);
            }
            for (int wait = 0; wait < 100 && pid_ > 0 && !Answers(); ++wait) {
                if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                    pid_ = -1;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            if (pid_ > 0 && !Answers())
                Stop();
        }
    }
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;
    ~NginxServer() { Stop(); }

    bool ok() const { return pid_ > 0; }
    int port() const { return port_; }

  private:
    static int FreePort() {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        int port = 0;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
            port = ntohs(address.sin_port);
        ::close(fd);
        return port;
    }

    bool Answers() const {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port_));
        bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        return ok;
    }

    void Stop() {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace varkoth::bench
