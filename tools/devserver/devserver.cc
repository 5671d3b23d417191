#include "devserver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <regex>
#include <thread>

#include <httplib.h>

#include "deadline_server.h"
#include "pages.h"
#include "query_text.h"
#include "request_log.h"
#include "resource_files.h"
#include "service_answers.h"

namespace varkoth::devserver {

namespace {

constexpr const char* kSeqHeader = "X-Devserver-Seq";
constexpr const char* kText = "text/plain; charset=utf-8";
constexpr const char* kHtml = "text/html; charset=utf-8";

// A port on 127.0.0.1 that is bound but never listens: connections to it are
// refused, and nobody else can take it while it is held.
class RefusingPort {
  public:
    bool Open() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) {
            return false;
        }
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        socklen_t len = sizeof addr;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            return false;
        }
        port_ = ntohs(addr.sin_port);
        return true;
    }
    ~RefusingPort() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int port() const { return port_; }

  private:
    int fd_ = -1;
    int port_ = 0;
};

// A missing key and an empty value both give an empty string.
std::string ValueOr(const QueryFields& fields, std::string_view key) {
    const std::string* value = FindValue(fields, key);
    return value != nullptr ? *value : std::string();
}

}  // namespace

// Members are built in declaration order, so options must stay above server, log and files, whose
// initializers read it after the move.
struct DevServer::Impl {
    explicit Impl(DevServerOptions o)
        : options(std::move(o)),
          server(std::chrono::seconds(options.headerSeconds)),
          log(options.logLimit),
          files(options.packages) {}

    DevServerOptions options;
    DeadlineServer server;
    RequestLog log;
    RefusingPort refusing;
    PackageFiles files;
    std::atomic<bool> stopping{false};
    int port = 0;
    std::thread thread;

    std::string Origin() const { return "http://" + options.host + ":" + std::to_string(port); }

    // Reads port, so the hosts are right only after Start has bound it; with primaryDown, resHost1
    // names the refusing port, so a client's first resource host refuses it and only resHost2
    // under /res on this server answers.
    StartFields Fields() const {
        StartFields fields = options.start;
        fields.reportHost = options.host + ":" + std::to_string(port);
        fields.resHost1 = options.primaryDown
                              ? "http://" + options.host + ":" + std::to_string(refusing.port())
                              : Origin();
        fields.resHost2 = Origin() + "/res";
        fields.gameVersion = options.gameVersion;
        return fields;
    }

    // One string per demo server, in DemoServers order, all for the same uid.
    std::vector<std::string> StartStrings(const std::string& uid) const {
        std::vector<std::string> strings;
        for (const auto& listed : DemoServers()) {
            strings.push_back(ComposeStartParameters(uid, listed, Fields()));
        }
        return strings;
    }

    void ServerList(const std::string& uid, const QueryFields& fields, httplib::Response& res) {
        ServerListView view;
        view.uid = uid;
        view.gameVersion = options.gameVersion;
        // The launcher's version, last status and first-run flag come from the query keys "v",
        // "lmd" and "fst".
        view.launcherVersion = ValueOr(fields, "v");
        view.lastStatus = ValueOr(fields, "lmd");
        view.firstRun = ValueOr(fields, "fst");
        view.servers = DemoServers();
        view.startParameters = StartStrings(uid);
        res.set_content(ServerListPage(view), kHtml);
    }

    void Routes();
};

void DevServer::Impl::Routes() {
    // This also bounds how long process_and_close_socket waits for the next request on an idle
    // connection.
    server.set_keep_alive_timeout(2);
    // Arrival order is what tests compare, so requests are recorded before
    // they are answered; the status is recorded before the answer is sent, so
    // a client that asks for the log right after its answer finds it there.
    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        // Any path beginning with "/reports", including /reports.json and /reports.txt, stays out
        // of the log, so reading the log does not change it; returning Unhandled lets normal
        // routing answer.
        if (req.path.rfind("/reports", 0) != 0) {
            auto seq = log.Add(req.path, QueryOf(req.target));
            // The header also reaches the client, which can match its request to a log entry.
            res.set_header(kSeqHeader, std::to_string(seq));
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server.set_post_routing_handler([this](const httplib::Request&, httplib::Response& res) {
        if (res.has_header(kSeqHeader)) {
            // Only requests logged before routing carry the header, so std::stoll reads back a
            // number this server wrote itself.
            log.SetStatus(std::stoll(res.get_header_value(kSeqHeader)), res.status);
        }
    });

    server.Get("/", [this](const httplib::Request&, httplib::Response& res) {
        res.set_content(
            "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Varkoth "
            "stand-in</title></head><body style=\"font-family:sans-serif\"><h1>Varkoth "
            "stand-in operator server</h1><ul><li><a href=\"/games/zvrm/dlq/\">platform "
            "launcher page</a></li><li><a href=\"/reports\">received "
            "reports</a></li></ul><p>Announced game version: " +
                options.gameVersion + "</p></body></html>\n",
            kHtml);
    });
    auto platform = [](const httplib::Request&, httplib::Response& res) {
        res.set_content(PlatformPage(), kHtml);
    };
    // The platform page answers both with and without the trailing slash.
    server.Get("/games/zvrm/dlq/", platform);
    server.Get("/games/zvrm/dlq", platform);

    server.Get("/9W/selectserver.aspx",
               [this](const httplib::Request& req, httplib::Response& res) {
                   QueryFields fields = SplitQuery(QueryOf(req.target));
                   // This path takes the account from "openid"; the weiduan path below gets it
                   // from AccountOf with the platform code.
                   ServerList(ValueOr(fields, "openid"), fields, res);
               });
    server.Get("/weiduan/selectserver.aspx",
               [this](const httplib::Request& req, httplib::Response& res) {
                   QueryFields fields = SplitQuery(QueryOf(req.target));
                   ServerList(AccountOf(fields, options.platformCode), fields, res);
               });
    server.Get("/vvapi/userdata.aspx", [this](const httplib::Request& req, httplib::Response& res) {
        QueryFields fields = SplitQuery(QueryOf(req.target));
        bool signIn = IsSignInRequest(fields);
        std::string uid = AccountOf(fields, options.platformCode);
        // Either answer embeds the first server's start string.
        std::string first = StartStrings(uid).front();
        res.set_content(AnswerFor(signIn ? options.signInAnswer : options.userDataAnswer, first),
                        kText);
    });
    server.Get("/vvapi/loadexe_area.ashx", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("ok", kText);
    });
    server.Get("/interface/status.aspx", [](const httplib::Request& req, httplib::Response& res) {
        QueryFields fields = SplitQuery(QueryOf(req.target));
        res.set_content(
            StatusPage(ValueOr(fields, "msgStatus"), ValueOr(fields, "uid"), ValueOr(fields, "v")),
            kHtml);
    });
    server.Get("/weiduan/link.aspx", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(LinkPage(ValueOr(SplitQuery(QueryOf(req.target)), "kinds")), kHtml);
    });
    // 204 with no body, for scripts that poll until the server is up.
    server.Get("/devserver/ready",
               [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
    // The start parameter string a server button hands out, for scripts and
    // tests that check what the game received.
    server.Get("/devserver/start", [this](const httplib::Request& req, httplib::Response& res) {
        QueryFields fields = SplitQuery(QueryOf(req.target));
        auto strings = StartStrings(ValueOr(fields, "uid"));
        // atoi gives 0 for a missing or non-numeric value, so the first server is the default; a
        // negative number becomes a huge index after the cast and gets 404 like any index past the
        // list.
        auto index = static_cast<std::size_t>(std::atoi(ValueOr(fields, "server").c_str()));
        if (index >= strings.size()) {
            res.status = 404;
            return;
        }
        res.set_content(strings[index], kText);
    });

    server.Get("/reports", [this](const httplib::Request&, httplib::Response& res) {
        res.set_content(RenderReportsHtml(log.Snapshot(), options.fingerprintKey), kHtml);
    });
    server.Get("/reports.json", [this](const httplib::Request&, httplib::Response& res) {
        res.set_content(RenderRequestsJson(log.Snapshot()), "application/json");
    });
    server.Get("/reports.txt", [this](const httplib::Request&, httplib::Response& res) {
        res.set_content(RenderRequestsText(log.Snapshot()), kText);
    });

    auto resource = [this](const httplib::Request& req, httplib::Response& res) {
        // matches[1] is the version and matches[2] the file name, neither containing "/"; stopping
        // is passed so a download in progress can notice Stop.
        files.Serve(req, req.matches[1], req.matches[2], res, stopping);
    };
    server.Get(R"(/version/([^/]+)/([^/]+))", resource);
    server.Get(R"(/res/version/([^/]+)/([^/]+))", resource);
}

DevServer::DevServer(DevServerOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {
    // Faults are set before Start, so they apply from the first download.
    impl_->files.SetFaults(impl_->options.stallDownloads, impl_->options.rateBytesPerSecond);
    impl_->files.SetTampered(impl_->options.tamperedDownloads);
}

DevServer::~DevServer() {
    // Stopping here joins the listener thread before Impl, which that thread uses by reference, is
    // destroyed.
    Stop();
}

bool DevServer::Start(std::string* error) {
    Impl& s = *impl_;
    // The port is reserved before listening, so no request is answered with a resource host whose
    // port is still 0.
    if (s.options.primaryDown && !s.refusing.Open()) {
        *error = "cannot reserve a port for the primary resource address";
        return false;
    }
    s.Routes();
    if (s.options.port == 0) {
        // Port 0 in the options means any free port, which bind_to_any_port returns, or a value
        // not above zero on failure.
        s.port = s.server.bind_to_any_port(s.options.host);
        if (s.port <= 0) {
            *error = "cannot listen on " + s.options.host;
            return false;
        }
    } else {
        if (!s.server.bind_to_port(s.options.host, s.options.port)) {
            *error = "cannot listen on " + s.options.host + ":" + std::to_string(s.options.port) +
                     " (is another server running there?)";
            return false;
        }
        s.port = s.options.port;
    }
    // The thread holds a reference to Impl, which lives until the destructor has joined it.
    s.thread = std::thread([&s] { s.server.listen_after_bind(); });
    return true;
}

void DevServer::Stop() {
    Impl& s = *impl_;
    // Set before server.stop so downloads still being served can see it.
    s.stopping = true;
    // Without a started thread there is nothing to stop; a second Stop finds the thread already
    // joined and does nothing.
    if (s.thread.joinable()) {
        s.server.stop();
        s.thread.join();
    }
}

// 0 until Start has bound a port.
int DevServer::port() const {
    return impl_->port;
}
std::string DevServer::origin() const {
    return impl_->Origin();
}
StartFields DevServer::startFields() const {
    return impl_->Fields();
}
// The live log, which server threads go on adding to while the caller reads it.
const RequestLog& DevServer::log() const {
    return impl_->log;
}

}  // namespace varkoth::devserver
