/*
 * Tests of the launcher's start-up against a fake platform and temporary folders. They cover the
 * settings read through an environment lookup function, the values a LauncherContext derives, the
 * choice of install folder among roots, and the journal file with its in-memory trail. Settings
 * always come from a lookup callback rather than the process environment, so each result depends
 * only on the names the test answers. Every expected journal line carries the prefix "093015-", in
 * both launches of FirstAndLaterLaunch too.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <thread>

#include "app/startup.h"
#include "core/install_dir.h"
#include "core/launcher.h"
#include "support/fake_platform.h"
#include "support/temp_dir.h"

namespace varkoth {
namespace {

namespace fs = std::filesystem;
using test::FakePlatform;
using test::InFolder;
using test::ReadFile;
using test::TempDir;

Settings SettingsWithRoots(std::vector<std::string> roots) {
    // Answering null for every name leaves every build default, and then only the roots are
    // replaced.
    Settings s = Settings::From([](const char*) -> const char* { return nullptr; });
    s.installRoots = std::move(roots);
    return s;
}

// The text is split on '\n' with no empty element after a final newline. "a\n\nb" gives {"a", "",
// "b"}, and "a\n" gives {"a"}.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        out.push_back(text.substr(start, end - start));
        // When no newline is left, end is npos, substr takes the rest and start jumps to the end.
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return out;
}

// What the constructor derives: names from the game's code, the install
// folder from the first root, addresses from the web host; a first run
// whose updates may proceed until the player clears the caches.
TEST(Context, ConstructorValues) {
    LauncherContext ctx(SettingsWithRoots({"/data"}));
    EXPECT_EQ(ctx.exeName, ctx.gameCode + ".exe");
    EXPECT_EQ(ctx.installDir.get(), "/data/" + ctx.gameCode + "/");
    EXPECT_EQ(ctx.webRoot, "http://" + ctx.webHost);
    EXPECT_EQ(ctx.fst.get(), "1");
    EXPECT_EQ(ctx.cachesCleared.load(), false);
}

TEST(Settings, EnvironmentOverridesBuildDefaults) {
    std::map<std::string, std::string> env = {
        {"VARKOTH_WEB_HOST", "games.example:81"},
        {"VARKOTH_PLATFORM_PAGE", "http://pf.example/games/zvrm/dlq/"},
        {"VARKOTH_INSTALL_ROOTS", "/a::/b/"},
        {"VARKOTH_GAME_RUNNER", "/opt/wine/bin/wine"},
        {"VARKOTH_FINGERPRINT_KEY", "Ab12Cd34"},
        {"VARKOTH_DOWNLOAD_RATE_FLOOR", "0"},
        {"VARKOTH_OFFLINE_PAGE", "/usr/share/op/offline.html"},
        {"VARKOTH_UNPACK_MEMORY", "1073741824"}};
    Settings s = Settings::From([&](const char* name) -> const char* {
        auto it = env.find(name);
        return it == env.end() ? nullptr : it->second.c_str();
    });
    EXPECT_EQ(s.webHost, "games.example:81");
    EXPECT_EQ(s.platformPage, "http://pf.example/games/zvrm/dlq/");
    // "/a::/b/" yields two roots: the empty entry between the colons is dropped, and the trailing
    // slash of "/b/" is kept.
    EXPECT_EQ(s.installRoots, (std::vector<std::string>{"/a", "/b/"}));
    EXPECT_EQ(s.gameRunner, "/opt/wine/bin/wine");
    EXPECT_EQ(s.fingerprintKey, "Ab12Cd34");
    EXPECT_EQ(s.downloadRateFloor, 0u);
    EXPECT_EQ(s.offlinePage, "/usr/share/op/offline.html");
    // 1073741824 bytes equals 1 << 30.
    EXPECT_EQ(s.unpackMemory, 1u << 30);

    Settings d = Settings::From([](const char* name) -> const char* {
        if (std::string(name) == "VARKOTH_UNPACK_MEMORY")
            return "512M";  // not a number of bytes
        return std::string(name) == "HOME" ? "/home/p" : nullptr;
    });
    // With no configured roots, the default root is derived from HOME.
    EXPECT_EQ(d.installRoots, (std::vector<std::string>{"/home/p/.local/share"}));
    EXPECT_EQ(d.gameRunner, "wine");
    // Only the default key's length is checked, not its value.
    EXPECT_EQ(d.fingerprintKey.size(), 8u);
    EXPECT_EQ(d.downloadRateFloor, 1024u);
    EXPECT_EQ(d.offlinePage, "");  // the built-in page
    // "512M" is read with its suffix as 512 << 20, which is 536870912 bytes.
    EXPECT_EQ(d.unpackMemory, 512u << 20);
}

// Start-up in a fresh root and again a minute later: folders, journal lines,
// trail, and no probe file left behind.
TEST(Startup, FirstAndLaterLaunch) {
    TempDir root;
    for (int launch = 0; launch < 2; ++launch) {
        FakePlatform desk;
        // The second launch runs 61 seconds after the first, in the same root and with a command
        // line.
        desk.clock.Set(static_cast<std::int64_t>(std::time(nullptr)) + launch * 61);
        Launcher l(SettingsWithRoots({root.path()}), desk.Bundle());
        RunStartup(l, launch == 0 ? "" : "-x a b", true);

        EXPECT_EQ(l.ctx.installDir.get(), root / "ZVRM/");
        // The second launch finds the folder from the first, so fst drops to "0".
        EXPECT_EQ(l.ctx.fst.get(), launch == 0 ? "1" : "0");
        auto lines = Lines(ReadFile(root / "ZVRM/ZVRM_log.txt"));
        std::vector<std::string> expected = {
            "093015-Init " + std::string(launch == 0 ? "1" : "0"), "093015-Time 20261212093015",
            "093015-Parameter:" + std::string(launch == 0 ? "" : "-x a b"),
            "093015-" + root.path() + "/ZVRM/ ", "093015-sys_64"};
        EXPECT_EQ(lines, expected);
        EXPECT_EQ(l.ctx.journalTrail.get().find("Parameter:"), std::string::npos);
        EXPECT_EQ(l.ctx.journalTrail.get(),
                  expected[0] + "|" + expected[1] + "|" + expected[3] + "|" + expected[4] + "|");
        EXPECT_EQ(l.ctx.gameVersion.get(), "GAME");
        EXPECT_EQ(l.ctx.areaId.get(), "1");
        EXPECT_EQ(l.ctx.reportHost.get(), l.ctx.webHost);
        EXPECT_EQ(l.ctx.platformCode.get(), "9w");
        // The probe folder GAME is created and left empty.
        EXPECT_TRUE(fs::is_empty(root / "ZVRM/GAME"));
    }
}

TEST(InstallDir, UnusableRootsFallThrough) {
    TempDir tmp;
    test::WriteFile(tmp / "file", "x");
    FakePlatform desk;

    // A root below a regular file cannot be used, even by root; the next one is.
    LauncherContext ctx(SettingsWithRoots({tmp / "file/root", tmp / "second"}));
    // The second root is created only after the context, so the check happens inside
    // ChooseInstallDir.
    fs::create_directory(tmp / "second");
    EXPECT_EQ(ChooseInstallDir(ctx, desk.clock), tmp / "second/ZVRM/");

    // No usable root: the relative folder, resolved against the current folder.
    LauncherContext none(SettingsWithRoots({tmp / "file/a", tmp / "file/b"}));
    EXPECT_EQ(ChooseInstallDir(none, desk.clock), "ZVRM/");
    {
        // The current folder is switched to tmp so that the relative "ZVRM/" lands inside it.
        InFolder here(tmp.path());
        Launcher l(SettingsWithRoots({tmp / "file/a"}), desk.Bundle());
        RunStartup(l, "", false);
        EXPECT_EQ(l.ctx.installDir.get(), "ZVRM/");
        // With false as the third argument, the last journal line reads "sys" rather than the
        // "sys_64" of FirstAndLaterLaunch.
        EXPECT_NE(ReadFile(tmp / "ZVRM/ZVRM_log.txt").find("-sys\n"), std::string::npos);
    }
}

// The user's data folder may not exist yet on a fresh account: the launcher
// makes it (private, as the XDG rules ask). A configured root is never made.
TEST(InstallDir, DefaultRootIsMadeAConfiguredOneNever) {
    TempDir tmp;
    FakePlatform desk;
    const std::string home = tmp / "home";
    fs::create_directory(home);  // a fresh account: no .local/share yet
    auto withEnv = [&](std::map<std::string, std::string> env) {
        return Settings::From([env](const char* name) -> const char* {
            auto it = env.find(name);
            return it == env.end() ? nullptr : it->second.c_str();
        });
    };

    LauncherContext configured(withEnv({{"HOME", home}, {"VARKOTH_INSTALL_ROOTS", tmp / "games"}}));
    // A configured root that is missing is not created, so the choice falls back to the relative
    // folder.
    EXPECT_EQ(ChooseInstallDir(configured, desk.clock), "ZVRM/");
    EXPECT_FALSE(fs::exists(tmp / "games"));

    LauncherContext byHome(withEnv({{"HOME", home}}));
    EXPECT_EQ(ChooseInstallDir(byHome, desk.clock), home + "/.local/share/ZVRM/");
    // The made .local folder is owner-only (0700).
    EXPECT_EQ(fs::status(home + "/.local").permissions() & fs::perms::all, fs::perms::owner_all);

    LauncherContext byXdg(withEnv({{"HOME", home}, {"XDG_DATA_HOME", tmp / "xdg/data"}}));
    // XDG_DATA_HOME takes precedence over HOME.
    EXPECT_EQ(ChooseInstallDir(byXdg, desk.clock), tmp / "xdg/data/ZVRM/");
    EXPECT_EQ(fs::status(tmp / "xdg/data").permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST(InstallDir, GameMajorNamesTheFolderButNotTheProbe) {
    TempDir root;
    FakePlatform desk;
    LauncherContext ctx(SettingsWithRoots({root.path()}));
    ctx.gameVersion = "2.0.1";
    ctx.gameMajor = "2";
    // The folder name joins the code with the major version ("ZVRM2/"), while the probe goes under
    // ZVRM/ with the full version.
    EXPECT_EQ(ChooseInstallDir(ctx, desk.clock), root / "ZVRM2/");
    EXPECT_TRUE(fs::is_directory(root / "ZVRM/2.0.1"));
    EXPECT_TRUE(fs::is_empty(root / "ZVRM/2.0.1"));
    EXPECT_FALSE(fs::exists(root / "ZVRM2"));
}

TEST(Journal, FileFixedAtFirstWriteWhileInstallDirChanges) {
    TempDir a, b;
    FakePlatform desk;
    Launcher l(SettingsWithRoots({a.path()}), desk.Bundle());
    l.ctx.installDir = a / "ZVRM/";
    l.WriteJournal("Init 1", 1);
    l.ctx.installDir = b / "ZVRM/";
    // The path was fixed by the first write, so this line goes to a's file. A '|' inside the text
    // is kept as is in the trail.
    l.WriteJournal("moved|with bar");
    EXPECT_EQ(l.journal.Path(), a / "ZVRM/ZVRM_log.txt");
    EXPECT_EQ(ReadFile(a / "ZVRM/ZVRM_log.txt"), "093015-Init 1\n093015-moved|with bar\n");
    EXPECT_TRUE(fs::is_directory(b / "ZVRM"));  // still created, one level
    EXPECT_FALSE(fs::exists(b / "ZVRM/ZVRM_log.txt"));
    EXPECT_EQ(l.ctx.journalTrail.get(), "093015-Init 1|093015-moved|with bar|");

    // An unwritable journal loses the line but keeps it in the trail.
    test::WriteFile(a / "blocker", "x");
    Launcher broken(SettingsWithRoots({a.path()}), desk.Bundle());
    broken.ctx.installDir = a / "blocker/ZVRM/";
    // The blocker file makes the journal unwritable, yet the empty line still adds "093015-|" to
    // the trail.
    broken.WriteJournal("", 0);
    EXPECT_EQ(broken.ctx.journalTrail.get(), "093015-|");
}

TEST(Journal, ConcurrentWritersNeverInterleave) {
    TempDir root;
    FakePlatform desk;
    Launcher l(SettingsWithRoots({root.path()}), desk.Bundle());
    l.ctx.installDir = root / "ZVRM/";
    l.WriteJournal("Init 1", 1);
    // Two writers of 400 lines each, plus the Init line, give the 801 lines checked below.
    const std::string a(300, 'a'), b(300, 'b');
    auto writer = [&](const std::string& text) {
        for (int i = 0; i < 400; ++i)
            l.WriteJournal(text);
    };
    std::thread t1(writer, a), t2(writer, b);
    t1.join();
    t2.join();
    auto lines = Lines(ReadFile(root / "ZVRM/ZVRM_log.txt"));
    ASSERT_EQ(lines.size(), 801u);
    std::string fileOrder, trailOrder;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        ASSERT_TRUE(lines[i] == "093015-" + a || lines[i] == "093015-" + b) << lines[i];
        // Index 7 is the first character after the seven-character prefix "093015-", so it is 'a'
        // or 'b'.
        fileOrder += lines[i][7];
    }
    std::string trail = l.ctx.journalTrail.get();
    // The loop skips the Init entry. Since every entry ends with '|', the step after the last one
    // lands on trail.size() and ends the loop.
    for (std::size_t p = trail.find('|') + 1; p < trail.size(); p = trail.find('|', p) + 1)
        trailOrder += trail[p + 7];
    // Equal sequences show that file and trail received the concurrent lines in the same order.
    EXPECT_EQ(fileOrder, trailOrder);
}

}  // namespace
}  // namespace varkoth
