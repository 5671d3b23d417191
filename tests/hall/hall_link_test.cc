/*
 * Tests the link to the hall. They check the record format: a 32-bit little-endian type, a 32-bit
 * length, then up to kMaxHallPayload bytes. They check how the game window is chosen and raised
 * through a fake window list. They run HallLink against a message library that cannot load,
 * against no link at all, against a simulator process on a socket named in VARKOTH_HALL_SOCKET,
 * and against no listener. They also drive the same link through the exported functions. Each link
 * test builds its HallSetup in a temporary folder and reads the two log files it writes.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <mutex>

#include "hall/game_window_raise.h"
#include "hall/hall_exports.h"
#include "hall/hall_link.h"
#include "hall/hall_message.h"
#include "hall/hall_record.h"
#include "hall/hall_sim_process.h"
#include "support/temp_dir.h"

namespace varkoth {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::SimProcess;
using test::TempDir;
using test::WaitForFileText;

// The real message library from the build. The fixture lists it after a missing file, so a
// successful Init shows that a place with no file is skipped.
const std::string kLibrary = std::string(VARKOTH_BIN_DIR) + "/VVGameProcMsgHelper.so";

// Serves a fixed window list and records each Activate or Raise as "activate N" or "raise N". The
// lock is there because the library's thread makes these calls while the test thread reads
// calls().
class FakeGameWindows final : public GameWindows {
  public:
    // Every Activate and Raise returns error. With 0 each step reports success, and
    // ReportsErrorCodes uses 3 to see the failure text.
    explicit FakeGameWindows(std::vector<TopLevelWindow> windows = {}, int error = 0)
        : windows_(std::move(windows)), error_(error) {}
    std::vector<TopLevelWindow> List() override { return windows_; }
    int Activate(WindowId id) override { return Record("activate ", id); }
    int Raise(WindowId id) override { return Record("raise ", id); }
    // Returns a copy taken under the lock, so the comparison does not race a late call.
    std::vector<std::string> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }

  private:
    int Record(const char* what, WindowId id) {
        std::lock_guard lock(mutex_);
        calls_.push_back(what + std::to_string(id));
        return error_;
    }
    std::vector<TopLevelWindow> windows_;
    int error_;
    std::mutex mutex_;
    std::vector<std::string> calls_;  // guarded by mutex_
};

// Example: type -2 with "ab" becomes fe ff ff ff, 02 00 00 00, 'a' 'b', which is 10 bytes. A
// record is whole only when the buffer holds the 8-byte header plus the length it states, so 9 and
// 7 bytes fail.
TEST(HallRecord, LayoutAndPayloadLimit) {
    auto empty = MakeHallRecord(4, nullptr, 0);
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, (std::vector<unsigned char>{4, 0, 0, 0, 0, 0, 0, 0}));

    auto text = MakeHallRecord(-2, "ab", 2);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, (std::vector<unsigned char>{0xfe, 0xff, 0xff, 0xff, 2, 0, 0, 0, 'a', 'b'}));
    HallRecordHeader header = ReadHallRecordHeader(text->data());
    EXPECT_EQ(header.type, -2);
    EXPECT_EQ(header.length, 2);
    EXPECT_TRUE(HallRecordIsWhole(text->data(), 10));
    EXPECT_FALSE(HallRecordIsWhole(text->data(), 9));
    EXPECT_FALSE(HallRecordIsWhole(text->data(), 7));

    // One byte longer than the limit, so the refused call at kMaxHallPayload + 1 still reads
    // inside the string.
    std::string most(kMaxHallPayload + 1, 'x');
    auto full = MakeHallRecord(1, most.data(), kMaxHallPayload);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->size(), kMaxHallPayload + 8);
    EXPECT_FALSE(MakeHallRecord(1, most.data(), kMaxHallPayload + 1));
}

TEST(GameWindowRaise, ChoosesTheGameWindowWhoseTitleHoldsTheName) {
    const TopLevelWindow other{1, "unity", "UnityWndClass", "Notepad"};
    const TopLevelWindow game{2, "unity", "UnityWndClass", "Varkoth"};
    const TopLevelWindow wine{3, "zvrm.exe", "zvrm.exe", "Varkoth (DX11)"};
    const TopLevelWindow editor{4, "gedit", "Gedit", "Varkoth notes"};
    // 75 dashes plus "Varkoth" is 82 bytes. Only 79 are read, so the title seen ends in "Vark" and
    // does not match.
    const TopLevelWindow longTitle{5, "unity", "UnityWndClass", std::string(75, '-') + "Varkoth"};
    struct Case {
        std::vector<TopLevelWindow> windows;
        WindowId raised;  // 0: none
        std::vector<std::string> titles;
    };
    // The titles column shows which windows' titles reach the callback and when reading stops. It
    // stops at the first match: with game first, only "Varkoth" is reported. The editor's "Varkoth
    // notes" is never reported and never chosen because its class is Gedit. The wine window is
    // chosen because its name and class are the exe name in lower case.
    const Case cases[] = {
        {{other, game}, 2, {"Notepad", "Varkoth"}},
        {{game, other}, 2, {"Varkoth"}},
        {{editor, wine}, 3, {"Varkoth (DX11)"}},
        {{other, editor}, 0, {"Notepad"}},
        // Only the first 79 bytes of a title are read.
        {{longTitle}, 0, {std::string(75, '-') + "Vark"}},
        {{}, 0, {}},
    };
    for (const Case& c : cases) {
        FakeGameWindows windows(c.windows);
        std::vector<std::string> titles;
        testing::internal::CaptureStdout();
        bool raised = RaiseGameWindow(windows, "Varkoth", "ZVRM.exe",
                                      [&](std::string_view t) { titles.emplace_back(t); });
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(raised, c.raised != 0);
        EXPECT_EQ(titles, c.titles);
        if (c.raised == 0) {
            EXPECT_TRUE(windows.calls().empty());
            EXPECT_EQ(out, "");
            continue;
        }
        std::string id = std::to_string(c.raised);
        // A chosen window gets this exact sequence of four calls, always on the same id.
        EXPECT_EQ(windows.calls(), (std::vector<std::string>{"activate " + id, "raise " + id,
                                                             "raise " + id, "activate " + id}));
        EXPECT_EQ(out, "BringWindowToTop OK/nSetForegroundWindow OK/n");
    }
}

TEST(GameWindowRaise, ReportsErrorCodes) {
    // The list is empty, yet id 9 is still acted on. Both steps print the error code, and the
    // result is 1.
    FakeGameWindows windows({}, 3);
    testing::internal::CaptureStdout();
    EXPECT_EQ(BringToForeground(windows, 9), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "BringWindowToTop Error 3/nSetForegroundWindow Error 3/n");
}

// The constructor sets the socket variable, so every HallLink built later in a test connects to
// this folder's socket. Send messages go to log/patcherinfo.log, and everything else goes to
// patcherinfo.log.
struct LinkFixture {
    LinkFixture() {
        fs::create_directories(dir / "log");
        setup.gameName = "Varkoth";
        setup.exeName = "ZVRM.exe";
        setup.setupLog = dir / "patcherinfo.log";
        setup.sendLog = dir / "log/patcherinfo.log";
        setup.libraryPlaces = {dir / "missing.so", kLibrary};
        setup.windows = &windows;
        ::setenv("VARKOTH_HALL_SOCKET", socket().c_str(), 1);
    }
    std::string socket() const { return dir / "hall.sock"; }
    std::string setupLog() const { return ReadFile(setup.setupLog); }
    std::string sendLog() const { return ReadFile(setup.sendLog); }

    TempDir dir;
    // Its single window, id 7, is the one the type 4 message must activate in
    // ExchangesMessagesWithTheSimulator.
    FakeGameWindows windows{{{7, "unity", "UnityWndClass", "Varkoth"}}};
    HallSetup setup;
};

TEST(HallLink, LibraryThatCannotBeLoaded) {
    LinkFixture f;
    test::WriteFile(f.dir / "broken.so", "not a library");
    // In the second list a file that exists but is not a library comes before the real one. Init
    // still fails, so the search does not go on past it. Each failure writes one LoadLibFailed
    // line.
    for (auto places : {std::vector<std::string>{f.dir / "missing.so"},
                        std::vector<std::string>{f.dir / "broken.so", kLibrary}}) {
        f.setup.libraryPlaces = places;
        HallLink link(f.setup);
        testing::internal::CaptureStdout();
        EXPECT_EQ(link.Init("hall"), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Load library failed!\n");
    }
    EXPECT_EQ(f.setupLog(), "LoadLibFailed\nLoadLibFailed\n");
}

// Before Init every call returns 0 and prints nothing, and neither log file is created.
TEST(HallLink, NothingHappensWithoutALink) {
    LinkFixture f;
    HallLink link(f.setup);
    testing::internal::CaptureStdout();
    link.SendMsg("OpenVGame", 9, 1);
    link.SendMsgBuff(8, "\1\0\0\0\0\0\0\0");
    EXPECT_EQ(link.IsConnected(), 0);
    EXPECT_EQ(link.Disconnect(), 0);
    EXPECT_EQ(link.RemoveEventHandler(), 0);
    link.CleanUp();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(fs::exists(f.setup.setupLog));
    EXPECT_FALSE(fs::exists(f.setup.sendLog));
}

TEST(HallLink, ExchangesMessagesWithTheSimulator) {
    LinkFixture f;
    SimProcess sim(f.socket());
    ASSERT_TRUE(sim.listening());
    HallLink link(f.setup);

    testing::internal::CaptureStdout();
    EXPECT_EQ(link.Init("hall-test-42"), 1);
    EXPECT_EQ(sim.WaitForLine("connected"), "connected: hall-test-42");
    // The simulator asks for the game window at once; a type 3 after it
    // shows that the type 4 has been handled.
    EXPECT_EQ(sim.WaitForLine("sent"), "sent type 4 (0 bytes)");
    sim.Command("3 hello");
    ASSERT_TRUE(WaitForFileText(f.setup.setupLog, "OnReceiveMsg:3\n"));
    // Connect's result "1" is logged by this thread, the events by the
    // library's: the result may come anywhere after the text.
    std::string log = f.setupLog();
    ASSERT_TRUE(log.starts_with("hall-test-42\n")) << log;
    // The "1" is Connect's result. It is written by this thread while the events come from the
    // library's thread, so it is found and cut out wherever it landed.
    std::size_t result = log.find("\n1\n");
    ASSERT_NE(result, std::string::npos) << log;
    // erase(result, 2) removes "\n1" and keeps the newline after it, which joins the neighbouring
    // lines.
    EXPECT_EQ(log.erase(result, 2),
              "hall-test-42\nOnConnectSucc\nOnReceiveMsg:4\nVarkoth\nOnReceiveMsg:3\n");
    EXPECT_EQ(f.windows.calls(),
              (std::vector<std::string>{"activate 7", "raise 7", "raise 7", "activate 7"}));

    link.SendMsg("OpenVGame", 9, 1);
    EXPECT_EQ(sim.WaitForLine("received"), "received type 1 (9 bytes): OpenVGame");
    link.SendMsg("", 0, 7);
    EXPECT_EQ(sim.WaitForLine("received"), "received type 7 (0 bytes): ");
    // Too long a payload is refused; the next message is the next to arrive.
    std::string payload(kMaxHallPayload + 1, 'x');
    // 65537 bytes and -1 are refused and logged with their length, and exactly 65536 is sent. So
    // the next record the simulator receives is the 65536-byte one.
    link.SendMsg(payload.data(), static_cast<int>(payload.size()), 8);
    link.SendMsg(payload.data(), -1, 8);
    link.SendMsg(payload.data(), static_cast<int>(kMaxHallPayload), 8);
    EXPECT_TRUE(sim.WaitForLine("received").starts_with("received type 8 (65536 bytes): xxx"));
    auto record = MakeHallRecord(9, "buff", 4);
    link.SendMsgBuff(static_cast<int>(record->size()), reinterpret_cast<char*>(record->data()));
    // A length one byte past the record's own is refused without a line in the send log, so the
    // log holds five lines and not six.
    link.SendMsgBuff(static_cast<int>(record->size()) + 1, reinterpret_cast<char*>(record->data()));
    EXPECT_EQ(sim.WaitForLine("received"), "received type 9 (4 bytes): buff");
    EXPECT_EQ(f.sendLog(),
              "Send Msg Success!\nSend Msg Success!\nSend Msg Failed! Payload length:65537\n"
              "Send Msg Failed! Payload length:-1\nSend Msg Success!\n");

    // The hall goes away: nothing more is sent.
    EXPECT_EQ(link.IsConnected(), 1);
    // After the hall closes, SendMsg writes "Not connected" to the setup log rather than the send
    // log. RemoveEventHandler still answers 1, while Disconnect answers -1.
    sim.Command("close");
    ASSERT_TRUE(WaitForFileText(f.setup.setupLog, "OnConnectionDestroyed\n"));
    EXPECT_EQ(link.IsConnected(), 0);
    link.SendMsg("OpenVGame", 9, 1);
    EXPECT_TRUE(f.setupLog().ends_with("OnConnectionDestroyed\nSend Msg Failed! Not connected\n"));
    EXPECT_EQ(link.RemoveEventHandler(), 1);
    EXPECT_EQ(link.Disconnect(), -1);

    link.CleanUp();
    link.SendMsg("OpenVGame", 9, 1);
    EXPECT_EQ(link.IsConnected(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Load library successed!\nGet Create Client Object Function Success!\n"
              "Create Client Object Function Success!\n"
              "BringWindowToTop OK/nSetForegroundWindow OK/n"
              "Send Msg Success!\nSend Msg Success!\n"
              "Send Msg Failed! Payload length:65537\nSend Msg Failed! Payload length:-1\n"
              "Send Msg Success!\n0");
    EXPECT_TRUE(f.sendLog().ends_with("Send Msg Success!\n"));
}

TEST(HallLink, ConnectFailureIsReported) {
    // With no listener, Init returns 0. The setup log shows the name, OnConnectFailed and the
    // result 0, in that order.
    LinkFixture f;  // nobody listens on the socket
    HallLink link(f.setup);
    testing::internal::CaptureStdout();
    EXPECT_EQ(link.Init("nobody"), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(f.setupLog(), "nobody\nOnConnectFailed\n0\n");
    EXPECT_EQ(link.IsConnected(), 0);
}

TEST(HallExports, TheLaunchersExportsDriveTheProcessLink) {
    TempDir dir;
    fs::create_directories(dir / "a/b/log");
    fs::copy_file(kLibrary, dir / "VVGameProcMsgHelper.so");
    ::setenv("VARKOTH_HALL_SOCKET", (dir / "hall.sock").c_str(), 1);
    // With --no-raise the simulator sends no type 4, so no window calls are needed. The library is
    // copied to the folder's top, and the working folder is two levels below it.
    SimProcess sim(dir / "hall.sock", {"--no-raise"});
    ASSERT_TRUE(sim.listening());
    test::InFolder in(dir / "a/b");  // the library is found two folders up

    testing::internal::CaptureStdout();
    EXPECT_EQ(InitVVHallHelper("exports"), 1);
    EXPECT_EQ(sim.WaitForLine("connected"), "connected: exports");
    EXPECT_EQ(IsConnected(), 1);
    // The close routine's message goes through the exported SendMsg.
    SendHallMessage("OpenVGame", 1);
    EXPECT_EQ(sim.WaitForLine("received"), "received type 1 (9 bytes): OpenVGame");
    auto record = MakeHallRecord(2, "x", 1);
    SendMsgBuff(static_cast<int>(record->size()), reinterpret_cast<char*>(record->data()));
    EXPECT_EQ(sim.WaitForLine("received"), "received type 2 (1 bytes): x");
    EXPECT_EQ(RemoveEventHandler(), 1);
    // Disconnect answers 0 while the hall is still there, unlike the -1 seen after the hall
    // closed.
    EXPECT_EQ(Disconnect(), 0);
    EXPECT_EQ(sim.WaitForLine("disconnected"), "disconnected");
    CleanUp();
    EXPECT_EQ(IsConnected(), 0);
    SendMsg("OpenVGame", 9, 1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(out.starts_with("Load library successed!\n")) << out;
    EXPECT_TRUE(out.ends_with("Send Msg Success!\n0")) << out;
    // The send log is written under the working folder, a/b/log, not beside the library.
    EXPECT_EQ(ReadFile(dir / "a/b/log/patcherinfo.log"), "Send Msg Success!\n");
}

}  // namespace
}  // namespace varkoth
