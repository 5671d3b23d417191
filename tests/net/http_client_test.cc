/*
 * Tests HttpClient and two address helpers. SplitAddress and EncodeRequestTarget are checked as
 * plain tables. Each HttpClient case registers handlers on a LocalServer, starts it, and calls
 * Request(address, method, headers, body). Request returns the answer body, and an empty string
 * alone does not mean failure, so the cases also read LastError() for the kind of error the last
 * request left.
 */
#include "net/http_client.h"

#include <gtest/gtest.h>

#include <atomic>

#include "local_server.h"
#include "net/request_target.h"

namespace varkoth {
namespace {

using test::Gate;
using test::LocalServer;

// The address splits into host, then the rest from the first '/', then the port. No colon gives
// port 80, a colon with no digits after it gives 0, and digits stop at the first non-digit, so
// "host:81x/p" keeps 81.
TEST(SplitAddress, Table) {
    struct Case {
        std::string address;
        AddressParts want;
    };
    // The port wraps to 16 bits: 65617 - 65536 = 81. "https" is not taken as a scheme, so its
    // colon is read as a port separator with no digits, and the port is 0.
    const Case cases[] = {
        {"http://games.example:8080/vvapi/x.aspx?a=1&b=2",
         {"games.example", "/vvapi/x.aspx?a=1&b=2", 8080}},
        {"games.example", {"games.example", "", 80}},
        {"http://games.example", {"games.example", "", 80}},
        {"host:abc/p", {"host", "/p", 0}},
        {"host:/p", {"host", "/p", 0}},
        {"host:81x/p", {"host", "/p", 81}},
        {"host:65617/p", {"host", "/p", 81}},  // a 16-bit port
        // Cut at the first "http://", even inside a query value.
        {"/vvapi/a.aspx?back=http://other.example/b?c=1", {"other.example", "/b?c=1", 80}},
        {"/vvapi/a.aspx?uid=7", {"", "/vvapi/a.aspx?uid=7", 80}},
        // No other scheme is known: it splits as text.
        {"https://secure.example/p", {"https", "//secure.example/p", 0}},
        {"", {"", "", 80}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitAddress(c.address), c.want) << c.address;
}

// Only space, '#', control bytes, DEL and bytes above 0x7F become %XX. '%' itself and punctuation
// such as '|', quotes and braces pass unchanged, so "%41" is not encoded a second time.
TEST(RequestTarget, EncodesOnlyWhatCannotStandRaw) {
    struct Case {
        std::string composed, wire;
    };
    const Case cases[] = {
        {"/a.aspx?x=1&y=a|b", "/a.aspx?x=1&y=a|b"},
        {"/s?state=093015-Init 1|", "/s?state=093015-Init%201|"},
        {"/s?a=#frag", "/s?a=%23frag"},
        {std::string("/s?a=\r\n\t\x7f\x01", 10), "/s?a=%0D%0A%09%7F%01"},
        {"/s?t=清理", "/s?t=%E6%B8%85%E7%90%86"},
        {"/s?p=100%&q=%41+'\"<>{}^`\\", "/s?p=100%&q=%41+'\"<>{}^`\\"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EncodeRequestTarget(c.composed), c.wire) << c.composed;
}

class HttpClientTest : public ::testing::Test {
  protected:
    LocalServer server;
};

// A non-2xx status gives "" and kHttpStatus even though the server sends an error page. "/empty"
// shows that an empty body still counts as kHttpNoError.
TEST_F(HttpClientTest, AnswersAndStatusFailures) {
    server.http.Get("/ok", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("1~welcome", "text/plain");
    });
    server.http.Get("/empty", [](const httplib::Request&, httplib::Response&) {});
    server.http.Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        res.status = std::stoi(req.matches[1]);
        res.set_content("<html>an error page</html>", "text/html");
    });
    server.Start();

    HttpClient client;
    EXPECT_EQ(client.Request(server.Url("/ok"), 0, "", ""), "1~welcome");
    EXPECT_EQ(client.LastError(), kHttpNoError);
    EXPECT_EQ(client.Request(server.Url("/empty"), 0, "", ""), "");
    EXPECT_EQ(client.LastError(), kHttpNoError);
    for (int status : {404, 500, 403, 503}) {
        HttpClient failing;
        EXPECT_EQ(failing.Request(server.Url("/status/" + std::to_string(status)), 0, "", ""), "");
        EXPECT_EQ(failing.LastError(), kHttpStatus) << status;
    }
}

TEST_F(HttpClientTest, ZeroByteCutsTheRestOfItsChunk) {
    // 4 + 4092 bytes fill the first 4096-byte piece, so its zero at index 3 drops the 4092 'y's.
    // The zero after "tail" drops "zz", which leaves "abctail".
    std::string body =
        std::string("abc\0", 4) + std::string(4092, 'y') + "tail" + std::string("\0zz", 3);
    server.http.Get("/zero", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(body, "text/plain");
    });
    server.Start();
    HttpClient client;
    EXPECT_EQ(client.Request(server.Url("/zero"), 0, "", ""), "abctail");
}

// The state holds a space, '#', '|' and non-ASCII text. The server must decode back the same value
// and see exactly the encoded target, so nothing after '#' is lost as a fragment.
TEST_F(HttpClientTest, RequestTargetCarriesComposedQueryIntact) {
    std::string seenTarget, seenState;
    server.http.Get("/report", [&](const httplib::Request& req, httplib::Response& res) {
        seenTarget = req.target;
        seenState = req.get_param_value("state");
        res.set_content("ok", "text/plain");
    });
    server.Start();
    std::string state = "093015-Init 1|093016-清理 #2|";
    HttpClient client;
    EXPECT_EQ(client.Request(server.Url("/report?uid=5&state=" + state), 0, "", ""), "ok");
    EXPECT_EQ(seenState, state);
    EXPECT_EQ(seenTarget, EncodeRequestTarget("/report?uid=5&state=" + state));
}

// An empty address fails before any connection is made. A bare path with no host, a "user@" host
// and a port with no listener all end as kHttpConnect.
TEST_F(HttpClientTest, ConnectionAndAddressFailures) {
    HttpClient client;
    EXPECT_EQ(client.Request("", 0, "", ""), "");
    EXPECT_EQ(client.LastError(), kHttpEmptyAddress);
    EXPECT_EQ(client.Request("/vvapi/no-host.aspx?uid=", 0, "", ""), "");
    EXPECT_EQ(client.LastError(), kHttpConnect);
    EXPECT_EQ(client.Request("http://user@127.0.0.1/x", 0, "", ""), "");
    EXPECT_EQ(client.LastError(), kHttpConnect);
    EXPECT_EQ(client.Request("127.0.0.1:" + std::to_string(test::ClosedPort()) + "/x", 0, "", ""),
              "");
    EXPECT_EQ(client.LastError(), kHttpConnect);
}

// A single 4100-byte header is more than the client's header buffer holds, so no body is returned.
TEST_F(HttpClientTest, HeadersOverTheBufferFail) {
    server.http.Get("/big", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("X-Filler", std::string(4100, 'h'));
        res.set_content("answer", "text/plain");
    });
    server.Start();
    HttpClient client;
    EXPECT_EQ(client.Request(server.Url("/big"), 0, "", ""), "");
    EXPECT_EQ(client.LastError(), kHttpHeaders);
}

TEST_F(HttpClientTest, ABodyThatBreaksOffIsNoAnswer) {
    server.http.Get("/short", [](const httplib::Request&, httplib::Response& res) {
        // Content-Length says 100, but the provider writes 6 bytes and then returns false, which
        // ends the connection early. The partial "1~half" must not come back.
        res.set_content_provider(100, "text/plain",
                                 [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                     return offset == 0 && sink.write("1~half", 6);
                                 });
    });
    server.Start();
    HttpClient client;
    EXPECT_EQ(client.Request(server.Url("/short"), 0, "", ""), "");
    EXPECT_EQ(client.LastError(), kHttpReadBody);
}

// The handler blocks on the gate, so no data arrives and the 1-second no-data timeout ends the
// request. The gate is then opened so the handler returns and the server can stop without waiting
// out Gate's minute.
TEST_F(HttpClientTest, SilentServerTimesOut) {
    Gate gate;
    server.http.Get("/silent", [&](const httplib::Request&, httplib::Response& res) {
        gate.Wait();
        res.set_content("late", "text/plain");
    });
    server.Start();
    HttpClient client(HttpOptions{.connectTimeoutSeconds = 5, .noDataTimeoutSeconds = 1});
    EXPECT_EQ(client.Request(server.Url("/silent"), 0, "", ""), "");
    EXPECT_EQ(client.LastError(), kHttpSend);
    gate.Open();
}

// The provider would send 4 GiB in 64 KiB pieces. With answerLimit 2000, the client returns once
// it holds at least 2000 bytes, so the answer stays under one piece. gaveUp records the server's
// failed write after the client closed.
TEST_F(HttpClientTest, AnswerLimitStopsReadingAnEndlessAnswer) {
    std::atomic<std::size_t> sent{0};
    std::atomic<bool> gaveUp{false};
    server.http.Get("/endless", [&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("text/plain", [&](std::size_t, httplib::DataSink& sink) {
            std::string piece(65536, 'e');
            while (sent < (std::size_t{1} << 32)) {
                if (!sink.write(piece.data(), piece.size())) {
                    gaveUp = true;
                    return false;
                }
                sent += piece.size();
            }
            sink.done();
            return true;
        });
    });
    server.Start();
    HttpClient client(HttpOptions{.answerLimit = 2000});
    std::string answer = client.Request(server.Url("/endless"), 0, "", "");
    EXPECT_GE(answer.size(), 2000u);
    EXPECT_LT(answer.size(), 65536u);
    EXPECT_EQ(client.LastError(), kHttpNoError);
    // The request's connection ended with it: the server gives up, far from
    // its 4 GiB.
    EXPECT_TRUE(test::Eventually([&] { return gaveUp.load(); }));
    EXPECT_LT(sent.load(), std::size_t{256} << 20);
}

// A relative redirect is followed. A redirect to a file: URL gives "" with an error, and a
// redirect to itself ends with an error rather than looping.
TEST_F(HttpClientTest, RedirectsStayOnHttpAndEnd) {
    server.http.Get(
        "/hop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/ok"); });
    server.http.Get("/ok", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("arrived", "text/plain");
    });
    server.http.Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("file:///etc/passwd");
    });
    server.http.Get("/loop", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("/loop");
    });
    server.Start();
    HttpClient client;
    EXPECT_EQ(client.Request(server.Url("/hop"), 0, "", ""), "arrived");
    EXPECT_EQ(client.Request(server.Url("/to-file"), 0, "", ""), "");
    EXPECT_NE(client.LastError(), kHttpNoError);
    HttpClient looping;
    EXPECT_EQ(looping.Request(server.Url("/loop"), 0, "", ""), "");
    EXPECT_NE(looping.LastError(), kHttpNoError);
}

// Method 1 reaches the POST handler. The headers go as raw lines, each ending in \r\n.
TEST_F(HttpClientTest, PostSendsHeadersAndBody) {
    std::string seenBody, seenHeader;
    server.http.Post("/form", [&](const httplib::Request& req, httplib::Response& res) {
        seenBody = req.body;
        seenHeader = req.get_header_value("X-Launcher");
        res.set_content("posted", "text/plain");
    });
    server.Start();
    HttpClient client;
    EXPECT_EQ(client.Request(server.Url("/form"), 1, "X-Launcher: 7\r\n", "a=1&b=2"), "posted");
    EXPECT_EQ(seenBody, "a=1&b=2");
    EXPECT_EQ(seenHeader, "7");
}

}  // namespace
}  // namespace varkoth
