// A launcher after its start-up steps on the fake desktop, with its install
// root in a fresh temporary folder, for the page bridge's tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/startup.h"
#include "core/launcher.h"
#include "support/fake_platform.h"
#include "support/temp_dir.h"

namespace varkoth::test {

inline constexpr const char* kPlatformPage = "http://pf.example/games/zvrm/dlq/";
// The fake clock's local time as a stamp.
inline constexpr const char* kStamp = "20261212093015";

class BridgeTest : public ::testing::Test {
  protected:
    // A fresh launcher; the fake desktop forgets what the last one did.
    // webHost: the operator's host; the default port 1 refuses at once, so
    // no request made by a test that is not about requests can hang.
    void StartLauncher(const std::string& webHost = "127.0.0.1:1", bool is64Bit = false) {
        Settings s = Settings::From([](const char*) -> const char* { return nullptr; });
        s.webHost = webHost;
        s.platformPage = kPlatformPage;
        s.installRoots = {root.path()};
        launcher.reset();
        fake.page.navigations.clear();
        fake.page.calls.clear();
        fake.dialogs.shown.clear();
        fake.dialogs.answers.clear();
        fake.shell.opened.clear();
        fake.window.moves.clear();
        launcher = std::make_unique<Launcher>(s, fake.Bundle());
        RunStartup(*launcher, "", is64Bit);
    }
    void SetUp() override { StartLauncher(); }

    LauncherContext& ctx() { return launcher->ctx; }
    // The line went to the journal (and so to the trail) with this text.
    bool Journaled(const std::string& message) {
        return ctx().journalTrail.get().find("-" + message + "|") != std::string::npos;
    }
    bool JournaledPrefix(const std::string& message) {
        return ctx().journalTrail.get().find("-" + message) != std::string::npos;
    }

    TempDir root;
    FakePlatform fake;
    // Destroyed first: a launcher waits for its update run on destruction.
    std::unique_ptr<Launcher> launcher;
};

}  // namespace varkoth::test
