// A web site on 127.0.0.1 for windowed tests (cpp-httplib, started and
// stopped by the test): serves the pages the test sets and collects what the
// pages report. A page reports with report("text"), a script every served
// page gets, which sends GET /report?m=text (a fetch kept alive across a
// navigation; it returns the fetch's promise); POST /echo stores its body as
// it arrived. The Cookie header of every request of a page is kept.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "support/local_server.h"

namespace varkoth::test {

class TestSite {
  public:
    // Listens on 127.0.0.1 at port, or at a free port when it is 0.
    explicit TestSite(int port = 0);
    TestSite(const TestSite&) = delete;
    TestSite& operator=(const TestSite&) = delete;

    int port() const { return server_.port(); }
    std::string host() const { return server_.Host(); }
    std::string origin() const { return "http://" + host(); }

    // Serves html at path, with the headers given; the report() script is
    // put in front of it.
    void SetPage(const std::string& path, const std::string& html,
                 const std::map<std::string, std::string>& headers = {});

    std::vector<std::string> Reports() const;
    std::vector<std::string> Echoes() const;
    // The Cookie header of each request of the page at path, in order ("" for
    // none).
    std::vector<std::string> CookiesSent(const std::string& path) const;
    bool HasReport(const std::string& text) const;
    // Waits (up to a generous limit) until the reports satisfy the test.
    bool WaitFor(const std::function<bool(const std::vector<std::string>&)>& done,
                 std::chrono::seconds limit = std::chrono::seconds(30)) const;
    bool WaitForReport(const std::string& text,
                       std::chrono::seconds limit = std::chrono::seconds(30)) const;
    bool WaitForEchoes(std::size_t count,
                       std::chrono::seconds limit = std::chrono::seconds(30)) const;

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    struct Page {
        std::string html;
        std::map<std::string, std::string> headers;
        std::vector<std::string> cookies;
    };
    std::map<std::string, Page> pages_;  // guarded by mutex_
    std::vector<std::string> reports_;   // guarded by mutex_
    std::vector<std::string> echoes_;    // guarded by mutex_
    LocalServer server_;                 // last: stops before the state it uses goes
};

}  // namespace varkoth::test
