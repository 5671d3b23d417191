/*
 * Tests the launcher's reports to the web service by pointing its report host at a local HTTP
 * server that stores the query parameters of every report request. Each test sets launcher context
 * fields, calls the report senders or the close routine, and checks the recorded queries, the
 * journal and the exit codes. The fake clock stands in for elapsed time. The close routine ends
 * the launcher by throwing ExitCalled, so the Close helper turns that into a return value.
 */
#include "net/reports.h"

#include <gtest/gtest.h>

#include <mutex>

#include "local_server.h"
#include "session/close_routine.h"
#include "net_launcher.h"

namespace varkoth {
namespace {

using test::ExitCalled;

// The stand-in web service's report path, recording each report's query.
class ReportsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The handler runs on the server's thread, so every access to reports goes through the
        // mutex.
        server.http.Get("/vvapi/loadexe_area.ashx",
                        [this](const httplib::Request& req, httplib::Response& res) {
                            std::lock_guard lock(mutex);
                            reports.push_back(req.params);
                            res.set_content("ok", "text/plain");
                        });
        server.Start();
        // Reports must reach the local server, and startTime anchors the elapsed seconds the
        // reports carry.
        ctx().reportHost = server.Host();
        ctx().uid = "u42";
        ctx().startTime = net.fake.clock.Now();
    }
    LauncherContext& ctx() { return net.launcher.ctx; }
    // Returns a copy taken under the lock, so tests can inspect it while the server thread may
    // still append.
    std::vector<httplib::Params> Reports() {
        std::lock_guard lock(mutex);
        return reports;
    }
    static std::string Value(const httplib::Params& p, const std::string& key) {
        auto it = p.find(key);
        return it == p.end() ? "<none>" : it->second;
    }
    // Runs the close routine; true when the launcher ended (with code 0).
    bool Close(const std::string& reason) {
        try {
            // A normal return means the close routine refused to close, which is the guard case.
            CloseRoutine(net.launcher, reason);
        } catch (const ExitCalled& e) {
            EXPECT_EQ(e.code, 0);
            return true;
        }
        // False means no exit was requested at all; ExitCalled with a nonzero code also returns
        // true, after the EXPECT has failed.
        return false;
    }

    test::LocalServer server;
    test::NetLauncher net;
    std::mutex mutex;
    std::vector<httplib::Params> reports;
};

TEST_F(ReportsTest, ProgressAndGameStartedCountZeroSecondsAsOne) {
    SendProgressReport(net.launcher, 20);
    net.fake.clock.Advance(35);
    SendProgressReport(net.launcher, 100);
    SendGameStartedReport(net.launcher);
    auto r = Reports();
    ASSERT_EQ(r.size(), 3u);
    // At zero elapsed seconds the progress report sends times 1, not 0; after advancing 35 seconds
    // it sends 35.
    EXPECT_EQ(Value(r[0], "str"), "20");
    EXPECT_EQ(Value(r[0], "times"), "1");
    EXPECT_EQ(Value(r[1], "str"), "100");
    EXPECT_EQ(Value(r[1], "times"), "35");
    EXPECT_EQ(Value(r[2], "str"), "over");
    EXPECT_EQ(Value(r[2], "times"), "35");
    EXPECT_EQ(Value(r[2], "uid"), "u42");
    EXPECT_EQ(Value(r[2], "exef"), "7.0.16");
    // Each sent report stores the current clock time as lastReportTime.
    EXPECT_EQ(ctx().lastReportTime.load(), net.fake.clock.Now());
}

TEST_F(ReportsTest, StartFailureValue) {
    SendStartFailureReport(net.launcher, 3);
    net.fake.clock.Advance(35);
    SendStartFailureReport(net.launcher, 2);
    // Code 0 sends no report, so only two arrive. The expected values fit minus (code × 10000 +
    // elapsed seconds), for example 2 × 10000 + 35 gives -20035.
    SendStartFailureReport(net.launcher, 0);
    auto r = Reports();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(Value(r[0], "times"), "-30000");
    EXPECT_EQ(Value(r[1], "times"), "-20035");
    EXPECT_EQ(net.Journal(), (std::vector<std::string>{"Failed to start the game-30000",
                                                       "Failed to start the game-20035"}));
}

TEST_F(ReportsTest, ReportsOffSendsNothingButTheForcedClose) {
    ctx().reportsOff = "1";
    ctx().closeForced = "1";
    SendProgressReport(net.launcher, 20);
    SendGameStartedReport(net.launcher);
    // With reportsOff at "1", progress, game-started and start-failure reports are all dropped.
    SendStartFailureReport(net.launcher, 4);
    EXPECT_TRUE(Reports().empty());
    // The close report is still sent because closeForced is "1".
    EXPECT_TRUE(Close("OnClose"));
    auto r = Reports();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(Value(r[0], "str"), "close");
}

TEST_F(ReportsTest, UnforcedCloseWithReportsOffStillCloses) {
    ctx().reportsOff = "1";
    ctx().closeForced = "0";
    // With reports off and the close not forced, the close sends nothing but still journals its
    // reason and exits.
    EXPECT_TRUE(Close("botton"));
    EXPECT_TRUE(Reports().empty());
    EXPECT_EQ(net.Journal().back(), "CLose botton");
}

TEST_F(ReportsTest, CloseReportCarriesTheTrailIntact) {
    net.launcher.WriteJournal("Init 1", 1);
    net.launcher.WriteJournal("Clear directory completed ：/home/p/ZVRM/GAME #2");
    net.launcher.WriteJournal("msgStatus:3~服务器维护 a|b");
    EXPECT_TRUE(Close("Web Re 3"));
    auto r = Reports();
    ASSERT_EQ(r.size(), 1u);
    std::string trail = ctx().journalTrail.get();
    // The trail written into the journal already holds the close line by the time the report is
    // checked, and the report's state parameter carries it unchanged.
    EXPECT_NE(trail.find("|093015-CLose Web Re 3|"), std::string::npos);
    EXPECT_EQ(Value(r[0], "state"), trail);
    EXPECT_EQ(Value(r[0], "str"), "close");
    EXPECT_EQ(Value(r[0], "serverID"), "1");
}

TEST_F(ReportsTest, CloseGuardDuringTheFirst120SecondsOfAnUpdate) {
    ctx().updateActive = true;
    ctx().canQuit = "0";
    net.fake.clock.Advance(119);
    // While an update is active and canQuit is "0", the close is refused for the first 120
    // seconds. It leaves no journal line, no report and no exit code.
    EXPECT_FALSE(Close("OnClose"));
    EXPECT_TRUE(net.Journal().empty());
    EXPECT_TRUE(Reports().empty());
    EXPECT_TRUE(net.fake.processes.exitCodes.empty());

    net.fake.clock.Set(ctx().startTime - 5);  // a clock set back counts as early
    EXPECT_FALSE(Close("OnClose"));

    // The refusal ends at exactly 120 seconds after startTime.
    net.fake.clock.Set(ctx().startTime + 120);
    EXPECT_TRUE(Close("OnClose"));
    EXPECT_EQ(net.Journal(), std::vector<std::string>{"CLose OnClose"});
    EXPECT_EQ(Reports().size(), 1u);
}

TEST_F(ReportsTest, CloseAtOnceWhenQuitAllowedOrNoUpdate) {
    ctx().updateActive = true;
    ctx().canQuit = "1";
    EXPECT_TRUE(Close("SC_CLOSE"));
    ctx().canQuit = "0";
    ctx().updateActive = false;
    EXPECT_TRUE(Close("QUIT"));
    // Either an allowed quit or no running update closes at once; each close records exit code 0.
    EXPECT_EQ(net.fake.processes.exitCodes, (std::vector<int>{0, 0}));
}

// The hall hears of the close through the channel the program registers, in
// the hall edition only, after the close report.
TEST_F(ReportsTest, HallEditionCloseTellsTheHall) {
    struct Channel final : HallChannel {
        std::vector<std::pair<std::string, int>> sent;
        void Send(const std::string& data, int type) override { sent.emplace_back(data, type); }
    } hall;
    net.launcher.hall = &hall;
    EXPECT_TRUE(Close("QUIT"));
    EXPECT_TRUE(hall.sent.empty());  // the platform edition has no hall

    // Only with verMajor "1" does the close send "OpenVGame" with type 1 to the registered hall
    // channel.
    ctx().verMajor = "1";
    EXPECT_TRUE(Close("QUIT"));
    EXPECT_EQ(hall.sent, (std::vector<std::pair<std::string, int>>{{"OpenVGame", 1}}));
    EXPECT_EQ(Reports().size(), 2u);

    net.launcher.hall = nullptr;  // nothing registered: the close still ends
    EXPECT_TRUE(Close("QUIT"));
}

}  // namespace
}  // namespace varkoth
