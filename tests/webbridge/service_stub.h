// The operator's web service for the page bridge's tests: a cpp-httplib
// server on 127.0.0.1 on a free port, started and stopped by the test. Every
// request's target (path and query) is recorded; the account requests get
// the answer the test sets, everything else an empty answer.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "support/local_server.h"

namespace varkoth::test {

class ServiceStub {
  public:
    ServiceStub() {
        server_.http.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            targets_.push_back(req.target);
            bool report = req.path.rfind("/vvapi/loadexe_area.ashx", 0) == 0;
            res.set_content(report ? std::string() : answer_, "text/plain");
        });
        server_.Start();
    }
    ServiceStub(const ServiceStub&) = delete;
    ServiceStub& operator=(const ServiceStub&) = delete;

    std::string Host() const { return server_.Host(); }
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
    std::mutex mutex_;
    std::string answer_;                // guarded by mutex_
    std::vector<std::string> targets_;  // guarded by mutex_
    LocalServer server_;                // last: stops before the state it uses goes
};

}  // namespace varkoth::test
