// A forward HTTP proxy on 127.0.0.1 for tests: it records the request line
// of every request it is asked to carry (absolute form, as a client speaks to
// a proxy), then asks the origin for the same target in origin form and
// hands its answer back (status, headers, body). Plain http GET and POST
// only (no CONNECT); an origin it cannot reach is answered 502. Runs from construction
// until the object dies.
#pragma once

#include <cctype>
#include <mutex>
#include <string>
#include <vector>

#include "support/local_server.h"

namespace varkoth::test {

class ForwardProxy {
  public:
    ForwardProxy() {
        auto carry = [this](const httplib::Request& req, httplib::Response& res) {
            Carry(req, res);
        };
        server_.http.Get(".*", carry);
        server_.http.Post(".*", carry);
        server_.Start();
    }
    ForwardProxy(const ForwardProxy&) = delete;
    ForwardProxy& operator=(const ForwardProxy&) = delete;

    // "http://127.0.0.1:<port>"
    std::string Url() const { return server_.Url(""); }
    // Request lines as received, in arrival order.
    std::vector<std::string> Requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

  private:
    void Carry(const httplib::Request& req, httplib::Response& res) {
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(req.method + " " + req.target + " " + req.version);
        }
        // "http://host:port/path?query"
        std::string target = req.target;
        if (!target.starts_with("http://")) {
            res.status = 502;
            return;
        }
        target.erase(0, 7);
        const std::size_t slash = target.find('/');
        const std::string authority = target.substr(0, slash);
        const std::string path = slash == std::string::npos ? "/" : target.substr(slash);
        httplib::Client origin("http://" + authority);
        origin.set_url_encode(false);  // the target goes on as it came
        httplib::Headers headers;
        for (const auto& [name, value] : req.headers) {
            std::string lower = name;
            for (char& c : lower)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (lower != "host" && lower != "connection" && lower != "proxy-connection" &&
                lower != "content-length" && lower != "content-type" &&
                !lower.starts_with("remote_") && !lower.starts_with("local_"))
                headers.emplace(name, value);
        }
        auto answer = req.method == "POST" ? origin.Post(path, headers, req.body,
                                                         req.get_header_value("Content-Type"))
                                           : origin.Get(path, headers);
        if (!answer) {
            res.status = 502;
            return;
        }
        // The origin has answered the request's ranges already.
        const_cast<httplib::Request&>(req).ranges.clear();
        res.status = answer->status;
        for (const auto& [name, value] : answer->headers) {
            std::string lower = name;
            for (char& c : lower)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (lower != "content-length" && lower != "content-type" &&
                lower != "transfer-encoding" && lower != "content-encoding" &&
                lower != "connection" && lower != "keep-alive")
                res.set_header(name, value);
        }
        res.set_content(answer->body, answer->get_header_value("Content-Type"));
    }

    mutable std::mutex mutex_;
    std::vector<std::string> requests_;  // guarded by mutex_
    LocalServer server_;                 // last: stops before the state it uses goes
};

}  // namespace varkoth::test
