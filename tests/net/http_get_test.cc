/*
 * Tests HttpGet(launcher, address, flag, flag), which builds requests from the launcher's context.
 * An address without a host goes to the context's reportHost. A report gets a suffix made from
 * context fields. Answers of 2000 bytes or more, empty bodies and failed statuses all come back as
 * "".
 */
#include "net/http_get.h"

#include <gtest/gtest.h>

#include <mutex>

#include "net_launcher.h"
#include "support/local_server.h"

namespace varkoth {
namespace {

// The stand-in web service: answers /body/<n> with n bytes and records every
// request it sees.
class HttpGetTest : public ::testing::Test {
  protected:
    void SetUp() override {
        server.http.Get(R"(/body/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(std::string(std::stoul(req.matches[1]), 'b'), "text/plain");
        });
        server.http.Get("/status.aspx",
                        [this](const httplib::Request& req, httplib::Response& res) {
                            // Handlers run on the server's thread, so seen is guarded by the mutex
                            // that Seen() also takes.
                            std::lock_guard lock(mutex);
                            seen.push_back(req);
                            res.set_content("1~ok", "text/plain");
                        });
        server.http.Get("/broken", [](const httplib::Request&, httplib::Response& res) {
            res.status = 500;
            res.set_content("Internal Server Error", "text/plain");
        });
        server.Start();
        // Host() has no scheme. The host-less paths in the tests below are sent here.
        ctx().reportHost = server.Host();
    }
    LauncherContext& ctx() { return net.launcher.ctx; }
    std::size_t Seen() {
        std::lock_guard lock(mutex);
        return seen.size();
    }

    test::LocalServer server;
    test::NetLauncher net;
    std::mutex mutex;
    std::vector<httplib::Request> seen;
};

// 1999 bytes is the largest answer returned; 2000 bytes, an empty body and a 500 all read as "".
TEST_F(HttpGetTest, AnswerLimitIs1999Bytes) {
    EXPECT_EQ(HttpGet(net.launcher, server.Url("/body/1999"), 1, 1), std::string(1999, 'b'));
    EXPECT_EQ(HttpGet(net.launcher, server.Url("/body/2000"), 1, 1), "");
    EXPECT_EQ(HttpGet(net.launcher, server.Url("/body/0"), 1, 1), "");
    EXPECT_EQ(HttpGet(net.launcher, server.Url("/broken"), 1, 1), "");
}

// With both flags 0, exef, v, areaID and serverID are appended after the caller's query, with v,
// areaID and serverID taken from the context.
TEST_F(HttpGetTest, ReportSuffixComposedFromContext) {
    ctx().uid = "u42";
    ctx().gameVersion = "2.0.1";
    ctx().areaId = "3";
    ctx().serverId = "17";
    EXPECT_EQ(HttpGet(net.launcher, "/status.aspx?uid=u42&str=20&times=5", 0, 0), "1~ok");
    ASSERT_EQ(Seen(), 1u);
    EXPECT_EQ(seen[0].target,
              "/status.aspx?uid=u42&str=20&times=5&exef=7.0.16&v=2.0.1&areaID=3&serverID=17");

    // raw: the address goes as it is, no suffix.
    EXPECT_EQ(HttpGet(net.launcher, server.Url("/status.aspx?x=1"), 1, 1), "1~ok");
    ASSERT_EQ(Seen(), 2u);
    EXPECT_EQ(seen[1].target, "/status.aspx?x=1");
}

// An empty uid= value, or an empty address, sends nothing.
TEST_F(HttpGetTest, WithoutUidAPathHasNoHostAndSendsNothing) {
    EXPECT_EQ(HttpGet(net.launcher, "/status.aspx?uid=&str=20", 1, 0), "");
    EXPECT_EQ(HttpGet(net.launcher, "", 1, 1), "");
    EXPECT_EQ(Seen(), 0u);
}

// With reportsOff "1", a request with flags 0,0 is dropped, while one whose second flag is 1 is
// still sent.
TEST_F(HttpGetTest, ReportsOffSilencesOnlyUnforcedRequests) {
    ctx().uid = "u42";
    ctx().reportsOff = "1";
    EXPECT_EQ(HttpGet(net.launcher, "/status.aspx?uid=u42&str=over&times=9", 0, 0), "");
    EXPECT_EQ(Seen(), 0u);
    EXPECT_EQ(HttpGet(net.launcher, "/status.aspx?uid=u42&str=close&state=", 1, 0), "1~ok");
    EXPECT_EQ(Seen(), 1u);
}

}  // namespace
}  // namespace varkoth
