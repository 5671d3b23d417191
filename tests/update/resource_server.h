// A resource and report server on 127.0.0.1 for update tests: serves package
// bodies under any path (the addresses' leading folders tell the primary and
// the backup apart) with an ETag of their content, answers ranged requests
// (unless told to ignore them), answers 503 while a prefix is marked down,
// and records every request target in order. Started on a free port by the
// constructor, stopped by the destructor.
//
// The stand-in server's resource files (tools/devserver) are a folder as
// varkoth-mkpackage lays it out, with whole-run faults (stalls, tampering, a
// rate); these tests need bodies made in the test and faults a request at a
// time (the next N answers refused, a mirror whose ranges differ, a hook
// halfway through a body), so they keep a server of their own.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/local_server.h"

namespace varkoth::test {

class ResourceServer {
  public:
    ResourceServer() {
        server_.http.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
            Handle(req, res);
        });
        server_.Start();
    }
    ResourceServer(const ResourceServer&) = delete;
    ResourceServer& operator=(const ResourceServer&) = delete;

    // "127.0.0.1:<port>"
    std::string Host() const { return server_.Host(); }
    // A resource address: "http://127.0.0.1:<port>/<prefix>" (no trailing '/').
    std::string Address(const std::string& prefix) const { return server_.Url("/" + prefix); }
    // The body answered for path (without query).
    void Serve(const std::string& path, std::string body) {
        std::lock_guard lock(mutex_);
        bodies_[path] = std::move(body);
    }
    // The next count requests whose path starts with prefix get 503.
    void FailNext(const std::string& prefix, int count) {
        std::lock_guard lock(mutex_);
        failures_[prefix] = count;
    }
    // The ETag a body is served with.
    static std::string ETagOf(const std::string& body) {
        return "\"" + std::to_string(std::hash<std::string>{}(body)) + "\"";
    }
    // Answers every request whole, as a server without range support does.
    void IgnoreRanges() {
        std::lock_guard lock(mutex_);
        ignoreRanges_ = true;
    }
    // Ranged requests of path are answered from other (of the same length),
    // under the ETag of the body it serves whole: a mirror whose ranges tell
    // another story than its whole answers.
    void ServeRangesFrom(const std::string& path, std::string other) {
        std::lock_guard lock(mutex_);
        rangeBodies_[path] = std::move(other);
    }
    // Ranged answers come at most bytesPerSecond bytes a second.
    void TrickleRanges(std::size_t bytesPerSecond) {
        std::lock_guard lock(mutex_);
        rangeTrickle_ = bytesPerSecond;
    }
    // Called once while a body is being sent, after its first half.
    void OnMidway(std::function<void()> hook) {
        std::lock_guard lock(mutex_);
        midway_ = std::move(hook);
    }

    // Every request target ("/path?query"), in arrival order.
    std::vector<std::string> Requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    // Targets of the report path only.
    std::vector<std::string> Reports() const {
        std::vector<std::string> out;
        for (const auto& r : Requests())
            if (r.starts_with("/vvapi/loadexe_area.ashx"))
                out.push_back(r);
        return out;
    }
    std::vector<std::string> ResourceRequests() const {
        std::vector<std::string> out;
        for (const auto& r : Requests())
            if (!r.starts_with("/vvapi/"))
                out.push_back(r);
        return out;
    }

  private:
    void Handle(const httplib::Request& req, httplib::Response& res) {
        std::string body;
        std::string sent;  // what a ranged answer is cut from, when not the body
        std::size_t trickle = 0;
        std::function<void()> midway;
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(req.target);
            for (auto& [prefix, count] : failures_) {
                if (count > 0 && req.path.starts_with(prefix)) {
                    --count;
                    res.status = 503;
                    return;
                }
            }
            auto it = bodies_.find(req.path);
            if (it == bodies_.end()) {
                res.status = req.path.starts_with("/vvapi/") ? 200 : 404;
                res.set_content("ok", "text/plain");
                return;
            }
            body = it->second;
            midway = std::exchange(midway_, nullptr);
            if (ignoreRanges_)
                const_cast<httplib::Request&>(req).ranges.clear();
            if (!req.ranges.empty()) {
                trickle = rangeTrickle_;
                if (auto other = rangeBodies_.find(req.path); other != rangeBodies_.end())
                    sent = other->second;
            }
        }
        res.set_header("ETag", ETagOf(body));
        auto shared = std::make_shared<std::string>(sent.empty() ? std::move(body) : sent);
        res.set_content_provider(
            shared->size(), "application/octet-stream",
            [shared, midway, trickle](std::size_t offset, std::size_t length,
                                      httplib::DataSink& sink) {
                const std::size_t half = shared->size() / 2;
                std::size_t n = std::min<std::size_t>(length, 65536);
                if (midway && offset < half)
                    n = std::min(n, half - offset);
                if (trickle > 0) {
                    n = std::min<std::size_t>(n, std::max<std::size_t>(trickle / 10, 1));
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
                sink.write(shared->data() + offset, n);
                if (midway && offset + n == half)
                    midway();
                return true;
            });
    }

    mutable std::mutex mutex_;
    std::map<std::string, std::string> bodies_;       // guarded by mutex_
    std::map<std::string, int> failures_;             // guarded by mutex_
    std::function<void()> midway_;                    // guarded by mutex_
    bool ignoreRanges_ = false;                       // guarded by mutex_
    std::map<std::string, std::string> rangeBodies_;  // guarded by mutex_
    std::size_t rangeTrickle_ = 0;                    // guarded by mutex_
    std::vector<std::string> requests_;               // guarded by mutex_
    // Last: it stops before the state its handler uses goes.
    LocalServer server_;
};

}  // namespace varkoth::test
