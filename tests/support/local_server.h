// A real HTTP server on 127.0.0.1 for tests: cpp-httplib on a free port (or
// the one asked for), serving on a thread of its own from Start() until
// Stop() or the object dies. Set the handlers on `http` before Start(). Every
// test server (resource server, web service, test site, proxy) is one of
// these with its own handlers. A Gate lets a handler stall until the test
// releases it.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "support/free_port.h"
#include "support/wait_until.h"

namespace varkoth::test {

class LocalServer {
  public:
    LocalServer() = default;
    LocalServer(const LocalServer&) = delete;
    LocalServer& operator=(const LocalServer&) = delete;
    ~LocalServer() { Stop(); }

    // port 0: a free one. False when the port cannot be had.
    bool Start(int port = 0) {
        port_ = port == 0 ? http.bind_to_any_port("127.0.0.1")
                          : (http.bind_to_port("127.0.0.1", port) ? port : -1);
        if (port_ <= 0)
            return false;
        thread_ = std::thread([this] { http.listen_after_bind(); });
        // stop() only reaches a server that has started its loop.
        while (!http.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return true;
    }
    void Stop() {
        if (!thread_.joinable())
            return;
        http.stop();
        thread_.join();
    }

    int port() const { return port_; }
    // "127.0.0.1:<port>"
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
    return WaitUntil(done, kPatience, std::chrono::milliseconds(2));
}

}  // namespace varkoth::test
