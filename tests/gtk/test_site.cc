#include "test_site.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace varkoth::test {

namespace {

constexpr const char* kReportScript =
    "<script>function report(m){return fetch('/report?m='+encodeURIComponent(m),"
    "{cache:'no-store',keepalive:true});}</script>\n";

}  // namespace

TestSite::TestSite(int port) {
    server_.Get("/report", [this](const httplib::Request& req, httplib::Response& res) {
        {
            std::lock_guard lock(mutex_);
            reports_.push_back(req.get_param_value("m"));
        }
        changed_.notify_all();
        res.set_content("ok", "text/plain");
    });
    server_.Post("/echo", [this](const httplib::Request& req, httplib::Response& res) {
        {
            std::lock_guard lock(mutex_);
            echoes_.push_back(req.body);
        }
        changed_.notify_all();
        res.set_content("ok", "text/plain");
    });
    server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex_);
        auto it = pages_.find(req.path);
        if (it == pages_.end()) {
            res.status = 404;
            return;
        }
        res.set_header("Cache-Control", "no-store");
        res.set_content(kReportScript + it->second, "text/html; charset=utf-8");
    });
    port_ = port == 0 ? server_.bind_to_any_port("127.0.0.1")
                      : (server_.bind_to_port("127.0.0.1", port) ? port : -1);
    thread_ = std::thread([this] { server_.listen_after_bind(); });
}

TestSite::~TestSite() {
    server_.stop();
    thread_.join();
}

void TestSite::SetPage(const std::string& path, const std::string& html) {
    std::lock_guard lock(mutex_);
    pages_[path] = html;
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
    return changed_.wait_for(lock, limit, [&] { return echoes_.size() >= count; });
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

int FreePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = -1;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

}  // namespace varkoth::test
