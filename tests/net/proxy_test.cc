// Proxies: every request of the launcher (web-service requests, the
// manifest, package downloads) goes through the proxy of the standard
// variables, and the web view is given the same choice.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "core/proxy.h"
#include "net/download.h"
#include "net/http_get.h"
#include "net_launcher.h"
#include "support/forward_proxy.h"
#include "support/local_server.h"

namespace varkoth {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class ProxyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        server.http.Get("/version/7.0.16/md5.txt",
                        [](const httplib::Request&, httplib::Response& res) {
                            res.set_content("ttver#7.0.16#list#digests", "text/plain");
                        });
        server.http.Get("/vvapi/loadexe_area.ashx",
                        [](const httplib::Request&, httplib::Response& res) {
                            res.set_content("ok", "text/plain");
                        });
        server.http.Get("/version/7.0.16/ZVRM.7z",
                        [](const httplib::Request&, httplib::Response& res) {
                            res.set_content(std::string(50'000, 'p'), "application/octet-stream");
                        });
        server.Start();
        // The uid is set because a report without one sends nothing, and reportHost points the
        // report's host-less path at the origin.
        ctx().uid = "u1";
        ctx().reportHost = server.Host();
    }
    LauncherContext& ctx() { return net.launcher.ctx; }

    // The three kinds of request; true when each got its answer.
    bool EveryKindOfRequest() {
        // The manifest goes raw with flags 1,1, the report goes host-less with flags 0,0 and gets
        // its suffix, and the package goes through the launcher's download settings.
        const std::string manifest =
            HttpGet(net.launcher, server.Url("/version/7.0.16/md5.txt"), 1, 1);
        const std::string report =
            HttpGet(net.launcher, "/vvapi/loadexe_area.ashx?uid=u1&str=20", 0, 0);
        const DownloadResult downloaded =
            net.Download(server.Url("/version/7.0.16/ZVRM.7z?t=1"),
                         net.root / "ZVRM/7.0.16/ZVRM_Game1.dat", DownloadOptions{});
        return manifest == "ttver#7.0.16#list#digests" && report == "ok" &&
               downloaded == DownloadResult::kComplete;
    }

    test::LocalServer server;
    test::ForwardProxy proxy;
    test::NetLauncher net;
};

TEST_F(ProxyTest, EveryRequestGoesThroughTheProxy) {
    ctx().settings.proxy.http = proxy.Url();
    ASSERT_TRUE(EveryKindOfRequest());
    const std::string origin = "http://" + server.Host();
    // A forward proxy receives the absolute URI in the request line, which shows that each request
    // passed through it. It also shows the report's composed suffix, with v empty because no game
    // version is set.
    EXPECT_THAT(proxy.Requests(),
                ElementsAre("GET " + origin + "/version/7.0.16/md5.txt HTTP/1.1",
                            "GET " + origin +
                                "/vvapi/loadexe_area.ashx?uid=u1&str=20&exef=7.0.16&v=&areaID=1&"
                                "serverID=1 HTTP/1.1",
                            "GET " + origin + "/version/7.0.16/ZVRM.7z?t=1 HTTP/1.1"));
}

TEST_F(ProxyTest, AllProxyServesHttpAndNoProxyBypasses) {
    // all_proxy without a scheme is an http proxy, as libcurl reads it.
    ctx().settings.proxy.all = proxy.Url().substr(7);
    ASSERT_TRUE(EveryKindOfRequest());
    EXPECT_EQ(proxy.Requests().size(), 3u);

    for (const char* noProxy : {"127.0.0.1", "example.org, 127.0.0.1", "*"}) {
        ctx().settings.proxy.noProxy = noProxy;
        ASSERT_TRUE(EveryKindOfRequest()) << noProxy;
        EXPECT_EQ(proxy.Requests().size(), 3u) << noProxy;
    }
}

TEST_F(ProxyTest, WithoutProxySettingsNoneIsUsedEvenWhenTheEnvironmentNamesOne) {
    // The settings are the one source: libcurl does not read the variables
    // behind their back.
    ::setenv("http_proxy", proxy.Url().c_str(), 1);
    const bool ok = EveryKindOfRequest();
    ::unsetenv("http_proxy");
    EXPECT_TRUE(ok);
    EXPECT_THAT(proxy.Requests(), IsEmpty());
}

TEST(ProxySettings, ReadAsLibcurlReadsThem) {
    // Upper-case HTTP_PROXY is ignored, and the lower-case no_proxy wins over NO_PROXY.
    std::map<std::string, std::string> env = {
        {"HTTP_PROXY", "http://cgi-header:1"}, {"HTTPS_PROXY", "http://upper:2"},
        {"ALL_PROXY", "socks5://all:3"},       {"no_proxy", "lower.example"},
        {"NO_PROXY", "upper.example"},         {"VARKOTH_MAX_RATE", "1048576"}};
    Settings s = Settings::From([&](const char* name) -> const char* {
        auto it = env.find(name);
        return it == env.end() ? nullptr : it->second.c_str();
    });
    EXPECT_EQ(s.proxy.http, "");  // only the lower-case http_proxy counts
    EXPECT_EQ(s.proxy.https, "http://upper:2");
    EXPECT_EQ(s.proxy.all, "socks5://all:3");
    EXPECT_EQ(s.proxy.noProxy, "lower.example");
    EXPECT_EQ(s.maxRate, 1048576u);
    // http is empty, so ProxyFor falls back to all for http.
    EXPECT_EQ(ProxyFor(s.proxy, "http"), "socks5://all:3");
    EXPECT_EQ(ProxyFor(s.proxy, "https"), "http://upper:2");

    Settings none = Settings::From([](const char*) -> const char* { return nullptr; });
    EXPECT_FALSE(none.proxy.Any());
    EXPECT_EQ(none.maxRate, 0u);
}

TEST(WebViewProxy, FollowsTheSameVariables) {
    using Mode = WebViewProxy::Mode;
    // With no proxy, or only noProxy, the web view keeps its default. A "*" entry in noProxy turns
    // proxying off even when http is set.
    EXPECT_EQ(PlanWebViewProxy({}).mode, Mode::kDefault);
    EXPECT_EQ(PlanWebViewProxy({.noProxy = "example.org"}).mode, Mode::kDefault);
    EXPECT_EQ(PlanWebViewProxy({.http = "p:8080", .noProxy = " a.example, *"}).mode, Mode::kNone);

    WebViewProxy plan = PlanWebViewProxy({.http = "proxy:3128",
                                          .https = "https://tls-proxy:3129",
                                          .noProxy = "localhost, .corp.example,,10.0.0.0/8"});
    EXPECT_EQ(plan.mode, Mode::kCustom);
    EXPECT_EQ(plan.defaultUri, "");
    EXPECT_THAT(
        plan.schemes,
        ElementsAre(std::pair<std::string, std::string>{"http", "http://proxy:3128"},
                    std::pair<std::string, std::string>{"https", "https://tls-proxy:3129"}));
    EXPECT_THAT(plan.ignoreHosts, ElementsAre("localhost", ".corp.example", "10.0.0.0/8"));

    // all becomes defaultUri, and only the schemes that have their own proxy are listed.
    plan = PlanWebViewProxy({.https = "http://s:1", .all = "http://all:2"});
    EXPECT_EQ(plan.defaultUri, "http://all:2");
    EXPECT_THAT(plan.schemes,
                ElementsAre(std::pair<std::string, std::string>{"https", "http://s:1"}));
}

}  // namespace
}  // namespace varkoth
