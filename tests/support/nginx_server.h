// nginx from Debian serving a folder on 127.0.0.1, for tests and benchmarks
// that need a real static file server (ranges, If-Range, ETag and
// Last-Modified as deployments see them). Everything it writes (generated
// configuration, pid, logs, temporary folders) stays in a folder of its own;
// it runs in the foreground as one process (no daemon, no master), so it
// works as root and as any user, and ends with the object. The access log
// has one line per request: request line, Range, If-Range, status, body
// bytes sent.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/free_port.h"
#include "support/temp_dir.h"

extern char** environ;

namespace varkoth::test {

class NginxServer {
  public:
    // root: the folder served at "/".
    explicit NginxServer(std::string root) : root_(std::move(root)) {}
    ~NginxServer() { Stop(); }
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    // More configuration for the server block (before Start): locations,
    // limit_rate and the like.
    void AddServerLines(const std::string& lines) { serverLines_ += lines; }

    // The nginx program, or empty when it is not installed.
    static std::string Program() {
        for (const char* candidate : {"/usr/sbin/nginx", "/usr/local/sbin/nginx"})
            if (::access(candidate, X_OK) == 0)
                return candidate;
        return {};
    }

    // Starts on a free port and waits until it answers; false (with the error
    // log in *error) when it does not.
    bool Start(std::string* error = nullptr) {
        const std::string program = Program();
        if (program.empty()) {
            if (error)
                *error = "nginx is not installed";
            return false;
        }
        // A free port can be taken between the probe and nginx's bind: try a
        // few.
        for (int attempt = 0; attempt < 5; ++attempt) {
            port_ = FreeLoopbackPort();
            WriteConfig();
            std::vector<std::string> args = {
                program,           "-p", dir_.path() + "/", "-c", dir_ / "nginx.conf", "-e",
                dir_ / "error.log"};
            std::vector<char*> argv;
            for (auto& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            if (::posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv.data(), environ) !=
                0) {
                pid_ = -1;
                break;
            }
            if (WaitUntilAnswering())
                return true;
            Stop();
        }
        if (error)
            *error = "nginx did not start: " + ReadFile(dir_ / "error.log");
        return false;
    }

    void Stop() {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    int port() const { return port_; }
    std::string Host() const { return "127.0.0.1:" + std::to_string(port_); }
    std::string Url(const std::string& path) const { return "http://" + Host() + path; }
    // Access log lines so far (nginx writes each when its request ends).
    std::vector<std::string> AccessLog() const {
        std::vector<std::string> lines;
        std::istringstream in(ReadFile(dir_ / "access.log"));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

  private:
    void WriteConfig() const {
        const std::string d = dir_.path();
        std::ofstream(d + "/nginx.conf")
            << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
            << "pid " << d << "/nginx.pid;\nerror_log " << d << "/error.log warn;\n"
            << "events { worker_connections 64; }\n"
            << "http {\n"
            << "  log_format ranges '$request \"$http_range\" \"$http_if_range\" $status "
               "$body_bytes_sent';\n"
            << "  access_log " << d << "/access.log ranges;\n"
            << "  client_body_temp_path " << d << "/client_body;\n"
            << "  proxy_temp_path " << d << "/proxy;\n"
            << "  fastcgi_temp_path " << d << "/fastcgi;\n"
            << "  uwsgi_temp_path " << d << "/uwsgi;\n"
            << "  scgi_temp_path " << d << "/scgi;\n"
            << "  default_type application/octet-stream;\n"
            << "  sendfile on;\n"
            << "  server {\n    listen 127.0.0.1:" << port_ << ";\n    root " << root_ << ";\n"
            << serverLines_ << "  }\n}\n";
    }

    bool WaitUntilAnswering() {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;  // it ended (port taken, bad config)
                return false;
            }
            int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            addr.sin_port = htons(static_cast<std::uint16_t>(port_));
            bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
            ::close(fd);
            if (up)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    std::string root_;
    std::string serverLines_;
    TempDir dir_;
    int port_ = 0;
    pid_t pid_ = -1;
};

}  // namespace varkoth::test
