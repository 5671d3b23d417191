/*
 * Serves test pages over HTTP and collects what those pages send back. Each page set by SetPage is
 * served at its exact path with a report() helper put in front, and the Cookie header of every
 * request to it is recorded. /report and /echo store their messages. One mutex guards pages,
 * reports and echoes, and each report or echo wakes the waiters on the condition variable, which
 * is how WaitFor and its variants return without polling.
 */
#include "test_site.h"

namespace varkoth::test {

namespace {

// report() returns fetch's promise, so pages can chain on it. keepalive lets a report sent just
// before a navigation still arrive.
constexpr const char* kReportScript =
    "<script>function report(m){return fetch('/report?m='+encodeURIComponent(m),"
    "{cache:'no-store',keepalive:true});}</script>\n";

}  // namespace

TestSite::TestSite(int port) {
    // Registered before the catch-all GET route, so /report is not looked up as a page.
    server_.http.Get("/report", [this](const httplib::Request& req, httplib::Response& res) {
        {
            std::lock_guard lock(mutex_);
            reports_.push_back(req.get_param_value("m"));
        }
        // Notified after the lock is released, so woken waiters can take it at once.
        changed_.notify_all();
        res.set_content("ok", "text/plain");
    });
    server_.http.Post("/echo", [this](const httplib::Request& req, httplib::Response& res) {
        {
            std::lock_guard lock(mutex_);
            echoes_.push_back(req.body);
        }
        changed_.notify_all();
        res.set_content("ok", "text/plain");
    });
    server_.http.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex_);
        auto it = pages_.find(req.path);
        // Unknown paths get 404 and record no cookie.
        if (it == pages_.end()) {
            res.status = 404;
            return;
        }
        // With no Cookie header, an empty string is recorded, so each request to the page leaves
        // one entry.
        it->second.cookies.push_back(req.get_header_value("Cookie"));
        // no-store makes every load reach the server, so every start's request and its cookie are
        // seen. Headers given to SetPage are set after it and can replace it.
        res.set_header("Cache-Control", "no-store");
        for (const auto& [name, value] : it->second.headers)
            res.set_header(name, value);
        // The helper goes before the page's own HTML, so report() exists when the page's scripts
        // run.
        res.set_content(kReportScript + it->second.html, "text/html; charset=utf-8");
    });
    server_.Start(port);
}

void TestSite::SetPage(const std::string& path, const std::string& html,
                       const std::map<std::string, std::string>& headers) {
    std::lock_guard lock(mutex_);
    // Creates or replaces the page; its recorded cookies stay.
    Page& page = pages_[path];
    page.html = html;
    page.headers = headers;
}

std::vector<std::string> TestSite::CookiesSent(const std::string& path) const {
    std::lock_guard lock(mutex_);
    auto it = pages_.find(path);
    // A path never set gives an empty list.
    return it != pages_.end() ? it->second.cookies : std::vector<std::string>{};
}

std::vector<std::string> TestSite::Reports() const {
    std::lock_guard lock(mutex_);
    return reports_;
}

std::vector<std::string> TestSite::Echoes() const {
    std::lock_guard lock(mutex_);
    return echoes_;
}

bool TestSite::HasReport(const std::string& text) const {
    std::lock_guard lock(mutex_);
    for (const std::string& r : reports_)
        if (r == text)
            return true;
    return false;
}

bool TestSite::WaitFor(const std::function<bool(const std::vector<std::string>&)>& done,
                       std::chrono::seconds limit) const {
    std::unique_lock lock(mutex_);
    // The predicate is checked at once and after each notification. The call returns false only if
    // it still fails when the limit runs out.
    return changed_.wait_for(lock, limit, [&] { return done(reports_); });
}

bool TestSite::WaitForReport(const std::string& text, std::chrono::seconds limit) const {
    return WaitFor(
        [&](const std::vector<std::string>& reports) {
            for (const std::string& r : reports)
                if (r == text)
                    return true;
            return false;
        },
        limit);
}

bool TestSite::WaitForEchoes(std::size_t count, std::chrono::seconds limit) const {
    std::unique_lock lock(mutex_);
    // Ends once at least count echoes exist, not exactly count.
    return changed_.wait_for(lock, limit, [&] { return echoes_.size() >= count; });
}

}  // namespace varkoth::test
