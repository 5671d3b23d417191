// The stand-in operator server over real HTTP on 127.0.0.1: account answers,
// start parameter fields, resource files and their faults, and the request
// log that tests and operators read.
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "devserver.h"
#include "query_text.h"
#include "request_log.h"
#include "support/temp_dir.h"

namespace varkoth::devserver {
namespace {

using test::TempDir;
using test::WriteFile;

// Splits on every '|' and keeps empty fields: "a||b|" gives "a", "", "b", "". On the last field,
// bar is npos, which substr takes as "to the end". Empty text gives one empty field.
std::vector<std::string> SplitBars(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        auto bar = text.find('|', start);
        parts.push_back(text.substr(start, bar == std::string::npos ? bar : bar - start));
        if (bar == std::string::npos) {
            return parts;
        }
        start = bar + 1;
    }
}

// A client that speaks raw bytes, for requests no well-behaved client sends.
class RawClient {
  public:
    // A failed connect leaves connected_ false, so Send then returns false without writing. The 10
    // s SO_RCVTIMEO bounds each recv in ReadAll.
    explicit RawClient(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<std::uint16_t>(port));
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        timeval tv{10, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    ~RawClient() { ::close(fd_); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    // MSG_NOSIGNAL turns a write to a socket the server has closed into an error rather than a
    // SIGPIPE that would end the test program. A short write also counts as failure; the
    // slow-header test uses this to see that it has been cut off.
    bool Send(const std::string& bytes) {
        return connected_ && ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
                                 static_cast<ssize_t>(bytes.size());
    }
    // Everything until the server closes (or 10 s pass without a byte).
    std::string ReadAll() {
        std::string out;
        char buf[4096];
        ssize_t n = 0;
        // recv returns 0 when the server closes and -1 on the receive timeout or an error; either
        // ends the loop.
        while ((n = ::recv(fd_, buf, sizeof buf, 0)) > 0)
            out.append(buf, static_cast<std::size_t>(n));
        return out;
    }

  private:
    int fd_;
    bool connected_ = false;
};

class DevServerTest : public ::testing::Test {
  protected:
    // Port 0 lets the server bind any free port, read back through port(). Packages always come
    // from the fixture's temporary folder, and an empty gameVersion becomes 1.0.2, the version
    // whose folders the tests lay out.
    void StartServer(DevServerOptions options) {
        options.port = 0;
        options.packages = packages_.path();
        if (options.gameVersion.empty()) {
            options.gameVersion = "1.0.2";
        }
        server_ = std::make_unique<DevServer>(options);
        std::string error;
        ASSERT_TRUE(server_->Start(&error)) << error;
        client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->port());
    }
    // A failed request (no connection, a timeout) gives status -1 and an empty body, so tests can
    // compare the body without checking the result first.
    std::string Get(const std::string& target, int* status = nullptr) {
        auto res = client_->Get(target.c_str());
        if (status != nullptr) {
            *status = res ? res->status : -1;
        }
        return res ? res->body : std::string();
    }

    TempDir packages_;
    std::unique_ptr<DevServer> server_;
    std::unique_ptr<httplib::Client> client_;
};

TEST_F(DevServerTest, AccountAnswersFollowTheOptions) {
    DevServerOptions options;
    options.signInAnswer = "9";
    options.userDataAnswer = "1";
    StartServer(options);
    std::string signIn = Get("/vvapi/userdata.aspx?act=login&userid=alice&qeFst=1&qeSys=1");
    // rfind(prefix, 0) can match only at position 0, so it is a starts-with check.
    EXPECT_EQ(signIn.rfind("9~", 0), 0u) << signIn;

    std::string start =
        Get("/vvapi/userdata.aspx?fst=1&t=20260101120000&dt=pf=9walice&exef=7.0.16&v=GAME");
    ASSERT_EQ(start.rfind("1~", 0), 0u) << start;
    // substr(2) drops the "1~" prefix checked above; the rest splits into 20 bar-separated fields.
    // Field 4 holds the server's own host and port, fields 11 and 12 its origin and the /res path
    // under it, and field 15 the gameVersion set by StartServer.
    auto fields = SplitBars(start.substr(2));
    ASSERT_EQ(fields.size(), 20u);
    std::string origin = server_->origin();
    EXPECT_EQ(fields[0], "alice");
    EXPECT_EQ(fields[2], "1");
    EXPECT_EQ(fields[4], "127.0.0.1:" + std::to_string(server_->port()));
    EXPECT_EQ(fields[8], "101");
    EXPECT_EQ(fields[11], origin);
    EXPECT_EQ(fields[12], origin + "/res");
    EXPECT_EQ(fields[15], "1.0.2");
    EXPECT_EQ(fields[16], "0");
    EXPECT_EQ(fields[17], "0");
    EXPECT_EQ(fields[18], "2");
    EXPECT_EQ(fields[19], "1");
}

TEST_F(DevServerTest, EmptyAnswerChoiceSendsNothing) {
    DevServerOptions options;
    options.userDataAnswer = "empty";
    StartServer(options);
    int status = 0;
    // The "empty" choice answers 200 with no body, not an error status.
    EXPECT_EQ(Get("/vvapi/userdata.aspx?fst=0&dt=pf=9wbob", &status), "");
    EXPECT_EQ(status, 200);
}

TEST_F(DevServerTest, ServesPackagesOnBothAddressesAndNothingOutsideTheFolder) {
    std::string package(100000, 'p');
    WriteFile(packages_ / "version/1.0.2/ZVRM_64.7z", package);
    WriteFile(packages_ / "version/1.0.2/md5.txt", "ttver#1.0.2#list#digests");
    WriteFile(packages_ / "secret.txt", "secret");
    StartServer({});
    int status = 0;
    EXPECT_EQ(Get("/version/1.0.2/ZVRM_64.7z?t=1", &status), package);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(Get("/res/version/1.0.2/md5.txt"), "ttver#1.0.2#list#digests");
    // Each target names a file that does not exist, or climbs out of the version folder, raw or
    // percent-encoded; all must give 404, so secret.txt in the package root is never served.
    for (const char* target :
         {"/version/1.0.2/ZVRM_s.7z", "/version/1.0.2/..", "/version/..%2F/secret.txt",
          "/version/%2E%2E/secret.txt", "/res/version/1.0.2/..%2F..%2Fsecret.txt"}) {
        Get(target, &status);
        EXPECT_EQ(status, 404) << target;
    }
}

TEST_F(DevServerTest, PrimaryDownRefusesConnectionsWhileTheBackupServes) {
    WriteFile(packages_ / "version/1.0.2/md5.txt", "ttver#1.0.2##");
    DevServerOptions options;
    options.primaryDown = true;
    StartServer(options);
    StartFields fields = server_->startFields();
    // primaryDown makes the first resource host differ from the origin and refuse connections; the
    // 2 s connection timeout keeps the refused attempt short.
    ASSERT_NE(fields.resHost1, server_->origin());
    httplib::Client primary(fields.resHost1);
    primary.set_connection_timeout(2);
    auto refused = primary.Get("/version/1.0.2/md5.txt");
    EXPECT_FALSE(refused);
    httplib::Client backup(server_->origin());
    auto served = backup.Get("/res/version/1.0.2/md5.txt");
    ASSERT_TRUE(served);
    EXPECT_EQ(served->status, 200);
}

TEST_F(DevServerTest, StalledDownloadStopsAfterItsFirstPartThenTheNextOneCompletes) {
    std::string package(200000, 's');
    WriteFile(packages_ / "version/1.0.2/ZVRM_s.7z", package);
    DevServerOptions options;
    // Only the first download stalls: it sends 3% of the body (200000 * 3 / 100 = 6000 bytes) and
    // then holds the connection, so the 1 s read timeout makes this Get fail.
    options.stallDownloads = 1;
    StartServer(options);
    client_->set_read_timeout(1, 0);
    std::size_t received = 0;
    auto stalled =
        client_->Get("/version/1.0.2/ZVRM_s.7z?t=1", [&](const char*, std::size_t length) {
            received += length;
            return true;
        });
    EXPECT_FALSE(stalled);
    EXPECT_EQ(received, package.size() * 3 / 100);

    client_->set_read_timeout(10, 0);
    // The second download, with a 10 s timeout, gets the whole file. Both log entries show 200,
    // since the stalled answer's headers had already gone out.
    EXPECT_EQ(Get("/version/1.0.2/ZVRM_s.7z?t=2"), package);
    auto log = server_->log().Snapshot();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].status, 200);  // held open, its headers sent
    EXPECT_EQ(log[1].status, 200);
    server_->Stop();  // ends the held answer without waiting for its minute
}

TEST_F(DevServerTest, TamperedDownloadsHaveOneByteChangedThenTheNextIsIntact) {
    std::string package(100001, 'p');
    WriteFile(packages_ / "version/1.0.2/ZVRM.7z", package);
    WriteFile(packages_ / "version/1.0.2/sha256.txt", "version 1.0.2\n");
    DevServerOptions options;
    options.tamperedDownloads = 1;
    StartServer(options);
    // The tampered copy keeps its size and differs in exactly one byte; the /res copy fetched next
    // is intact, because only one download was to be tampered with.
    std::string tampered = Get("/version/1.0.2/ZVRM.7z?t=1");
    ASSERT_EQ(tampered.size(), package.size());
    std::size_t changed = 0;
    for (std::size_t i = 0; i < package.size(); ++i) {
        changed += tampered[i] != package[i] ? 1 : 0;
    }
    EXPECT_EQ(changed, 1u);
    EXPECT_EQ(Get("/res/version/1.0.2/ZVRM.7z?t=1"), package);
    // Lists are served as they are.
    EXPECT_EQ(Get("/version/1.0.2/sha256.txt"), "version 1.0.2\n");
}

TEST_F(DevServerTest, RecordsRequestsInArrivalOrderWithTheirKeysAsSent) {
    StartServer({});
    Get("/vvapi/"
        "loadexe_area.ashx?uid=demo&str=20&times=3&exef=7.0.16&v=1.0.2&areaID=1&serverID=101");
    Get("/vvapi/loadexe_area.ashx?uid=demo&str=close&state=101010-Init%201|101011-CLose%20QUIT|"
        "&exef=7.0.16&v=1.0.2&areaID=1&serverID=101");
    std::string text = Get("/reports.txt");
    auto requests = ParseRequestsText(text);
    ASSERT_EQ(requests.size(), 2u) << text;
    EXPECT_EQ(requests[0].path, "/vvapi/loadexe_area.ashx");
    EXPECT_EQ(requests[0].status, 200);
    // Keys keep the order they were sent in. The state value is percent-decoded ('%20' becomes a
    // space) while its '|' characters stay.
    EXPECT_EQ(KeysOf(SplitQuery(requests[0].query)),
              (std::vector<std::string>{"uid", "str", "times", "exef", "v", "areaID", "serverID"}));
    auto close = SplitQuery(requests[1].query);
    ASSERT_NE(FindValue(close, "state"), nullptr);
    EXPECT_EQ(*FindValue(close, "state"), "101010-Init 1|101011-CLose QUIT|");

    // The HTML report puts each bar-separated state entry on its own line, and the JSON report
    // gives each field as a key-value pair.
    std::string html = Get("/reports");
    EXPECT_NE(html.find("<pre>101010-Init 1\n101011-CLose QUIT\n</pre>"), std::string::npos)
        << html;
    std::string json = Get("/reports.json");
    EXPECT_NE(json.find("[\"state\",\"101010-Init 1|101011-CLose QUIT|\"]"), std::string::npos)
        << json;
}

TEST_F(DevServerTest, PagesDriveTheLauncherThroughItsCommands) {
    StartServer({});
    std::string platform = Get("/games/zvrm/dlq/");
    EXPECT_NE(platform.find("fnEnterGame("), std::string::npos);
    EXPECT_NE(platform.find("selectserver("), std::string::npos);
    EXPECT_NE(platform.find("userid="), std::string::npos);
    EXPECT_NE(platform.find("function progressvalue1(text)"), std::string::npos);  // cache clearing
    std::string list =
        Get("/weiduan/selectserver.aspx?v=7.0.16&lmd=0&fst=1&gv=GAME&t=1&dt=pf=9wcarol");
    EXPECT_NE(list.find("function progressvalue1(text)"), std::string::npos);
    EXPECT_NE(list.find("StartGame("), std::string::npos);
    // The user named in the request opens the first server entry of each list page.
    EXPECT_NE(list.find("\"carol|Ashfall|1|"), std::string::npos) << list;
    std::string page9w = Get("/9W/selectserver.aspx?v=7.0.16&lmd=1&openid=dave");
    EXPECT_NE(page9w.find("\"dave|Ashfall|1|"), std::string::npos);
}

// Clients that send their request headers a line at a time must not hold
// up everyone else: a request's headers get a bounded time.
TEST_F(DevServerTest, SlowHeadersAreCutOffAndHoldUpNobody) {
    DevServerOptions options;
    options.headerSeconds = 1;
    // With headerSeconds = 1, the server drops each client that sends a header line every 250 ms,
    // and a later Send then fails; a client that gets through all 80 lines was never cut off.
    StartServer(options);
    std::atomic<int> cutOff{0};
    std::vector<std::thread> slow;
    // More of them than the server has workers; each drips for up to 20 s.
    for (int i = 0; i < 12; ++i) {
        // The port is copied into each thread; cutOff is atomic because all twelve threads may add
        // to it at once.
        slow.emplace_back([&, port = server_->port()] {
            RawClient raw(port);
            raw.Send("GET /reports.txt HTTP/1.1\r\n");
            for (int line = 0; line < 80; ++line) {
                if (!raw.Send("X-Slow-" + std::to_string(line) + ": 1\r\n")) {
                    ++cutOff;
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
            }
        });
    }
    // The pause lets the slow clients take the workers before the ready check, which must still
    // answer 204 within 5 s.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    client_->set_read_timeout(5, 0);
    int status = 0;
    Get("/devserver/ready", &status);
    EXPECT_EQ(status, 204);
    for (auto& t : slow)
        t.join();
    EXPECT_EQ(cutOff.load(), 12);
}

// The log keeps the newest requests only; numbers go on counting.
TEST_F(DevServerTest, RequestLogKeepsTheNewest) {
    DevServerOptions options;
    options.logLimit = 3;
    StartServer(options);
    // Five requests with logLimit 3 keep seq 3, 4 and 5: numbering starts at 1 and keeps counting
    // past dropped entries.
    for (int i = 1; i <= 5; ++i)
        Get("/vvapi/loadexe_area.ashx?uid=u&str=" + std::to_string(i));
    auto log = server_->log().Snapshot();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log.front().seq, 3);
    EXPECT_EQ(log.back().seq, 5);
    EXPECT_EQ(log.back().query, "uid=u&str=5");
    EXPECT_EQ(ParseRequestsText(Get("/reports.txt")).size(), 3u);

    // After three Adds, a log of two holds /b (seq 2) and /c (seq 3); SetStatus on seq 1 finds
    // nothing, so /b keeps status 0.
    RequestLog small(2);
    small.Add("/a", "");
    small.Add("/b", "");
    small.Add("/c", "");
    small.SetStatus(1, 500);  // no longer kept: nothing changes
    small.SetStatus(3, 404);
    auto kept = small.Snapshot();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].path, "/b");
    EXPECT_EQ(kept[0].status, 0);
    EXPECT_EQ(kept[1].status, 404);
}

// A range that starts past the end of a file is not satisfiable.
TEST_F(DevServerTest, RangesPastTheEndAreRefused) {
    std::string package;
    // 1000 bytes cycling a–z, so each slice differs from its neighbours.
    for (int i = 0; i < 1000; ++i)
        package += static_cast<char>('a' + i % 26);
    WriteFile(packages_ / "version/1.0.2/ZVRM.7z", package);
    StartServer({});
    struct Case {
        std::string range;
        int status;
        std::string body;
    };
    const Case cases[] = {
        {"bytes=99999999999-", 416, ""},
        {"bytes=1000-", 416, ""},
        {"bytes=10-19", 206, package.substr(10, 10)},
        {"bytes=990-", 206, package.substr(990)},
        {"bytes=-5", 206, package.substr(995)},
    };
    for (const Case& c : cases) {
        auto res = client_->Get("/version/1.0.2/ZVRM.7z", {{"Range", c.range}});
        ASSERT_TRUE(res) << c.range;
        EXPECT_EQ(res->status, c.status) << c.range;
        EXPECT_EQ(res->body, c.body) << c.range;
        if (c.status == 416) {
            EXPECT_EQ(res->get_header_value("Content-Range"), "bytes */1000") << c.range;
        }
    }
}

// A raw tab in a request target stays inside its field of the text log.
TEST_F(DevServerTest, RawTabsAndLineBreaksAreEscapedInTheTextLog) {
    StartServer({});
    RawClient raw(server_->port());
    // Only a raw client can put a literal tab in a request target. Connection: close makes ReadAll
    // wait until the server has finished the request, so it is logged before /reports.txt is
    // fetched.
    ASSERT_TRUE(raw.Send("GET /odd\tpath?a=b\tc HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
    raw.ReadAll();
    const std::string text = Get("/reports.txt");
    auto requests = ParseRequestsText(text);
    ASSERT_EQ(requests.size(), 1u) << text;
    // The tab is stored as %09 in both the path and the query.
    EXPECT_EQ(requests[0].path, "/odd%09path");
    EXPECT_EQ(requests[0].query, "a=b%09c");
}

TEST(QueryTextTest, SplitsKeepingOrderAndDecodingValues) {
    struct Case {
        const char* query;
        std::vector<std::string> keys;
        std::vector<std::string> values;
    };
    // The cases cover: stray '&' pieces are dropped; a key without '=' gets an empty value; only
    // the first '=' splits key from value; malformed escapes stay as they are; '+' stays a plus,
    // not a space.
    const Case cases[] = {
        {"b=2&a=1", {"b", "a"}, {"2", "1"}},
        {"dt=pf=9wdemo&x", {"dt", "x"}, {"pf=9wdemo", ""}},
        {"&&s=a%20b%7Cc&", {"s"}, {"a b|c"}},
        {"bad=%zz%4&plus=a+b", {"bad", "plus"}, {"%zz%4", "a+b"}},
        {"", {}, {}},
    };
    for (const auto& c : cases) {
        QueryFields fields = SplitQuery(c.query);
        EXPECT_EQ(KeysOf(fields), c.keys) << c.query;
        std::vector<std::string> values;
        for (const auto& field : fields) {
            values.push_back(field.value);
        }
        EXPECT_EQ(values, c.values) << c.query;
    }
    // QueryOf takes everything after the first '?', including any later '?'.
    EXPECT_EQ(QueryOf("/a/b?x=1?y"), "x=1?y");
    EXPECT_EQ(QueryOf("/a/b"), "");
}

}  // namespace
}  // namespace varkoth::devserver
