// The operator's web service for the page bridge's tests: a cpp-httplib
// server on 127.0.0.1 on a free port, started and stopped by the test. Every
// request's target (path and query) is recorded; the account requests get
// the answer the test sets, everything else an empty answer.
#pragma once

#include <httplib.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace varkoth::test {

class ServiceStub {
  public:
    ServiceStub() {
        server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            targets_.push_back(req.target);
            bool report = req.path.rfind("/vvapi/loadexe_area.ashx", 0) == 0;
            res.set_content(report ? std::string() : answer_, "text/plain");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // stop() before the accept loop runs would be lost.
        while (!server_.is_running())
            std::this_thread::yield();
    }
    ~ServiceStub() {
        server_.stop();
        thread_.join();
    }
    ServiceStub(const ServiceStub&) = delete;
    ServiceStub& operator=(const ServiceStub&) = delete;

    std::string Host() const { return "127.0.0.1:" + std::to_string(port_); }
    void Answer(std::string answer) {
        std::lock_guard lock(mutex_);
        answer_ = std::move(answer);
    }
    std::vector<std::string> Targets() {
        std::lock_guard lock(mutex_);
        return targets_;
    }
    // The targets whose path starts with prefix.
    std::vector<std::string> Targets(const std::string& prefix) {
        std::vector<std::string> out;
        for (const std::string& t : Targets())
            if (t.rfind(prefix, 0) == 0)
                out.push_back(t);
        return out;
    }

  private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::string answer_;                // guarded by mutex_
    std::vector<std::string> targets_;  // guarded by mutex_
};

}  // namespace varkoth::test
