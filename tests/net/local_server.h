// A real HTTP server on 127.0.0.1 for the network tests: cpp-httplib on a
// free port, run on its own thread from Start() until the object dies. Set
// the handlers on `http` before Start(). A Gate lets a handler stall until
// the test releases it.
#pragma once

#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "support/free_port.h"

namespace varkoth::test {

class LocalServer {
  public:
    LocalServer() = default;
    LocalServer(const LocalServer&) = delete;
    LocalServer& operator=(const LocalServer&) = delete;
    ~LocalServer() {
        http.stop();
        if (thread_.joinable())
            thread_.join();
    }

    void Start() {
        port_ = http.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { http.listen_after_bind(); });
        while (!http.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    int port() const { return port_; }
    std::string Host() const { return "127.0.0.1:" + std::to_string(port_); }
    std::string Url(const std::string& path) const { return "http://" + Host() + path; }

    httplib::Server http;

  private:
    int port_ = 0;
    std::thread thread_;
};

// Opened once by the test; a handler waiting on it gives up after a minute
// so a failing test cannot hang the suite.
class Gate {
  public:
    void Open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    bool Wait() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::minutes(1), [this] { return open_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

// A port on 127.0.0.1 where nothing listens.
inline int ClosedPort() {
    return FreeLoopbackPort();
}

// Polls until done() holds; false after a generous deadline.
template <typename Done>
bool Eventually(Done done) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace varkoth::test
