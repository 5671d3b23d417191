// The launcher context: the one record of launcher state, one per process.
//
// Constants are set by the constructor from the deployment settings and are
// never written afterwards, so any thread may read them. Every field that the
// UI thread and a worker thread share is a SyncText or an atomic: reads see
// complete values, writes replace whole values. The window's pictures, icon
// and web view live with the window backend, not here.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "core/settings.h"
#include "core/sync_text.h"

namespace varkoth {

struct LauncherContext {
    explicit LauncherContext(const Settings& settings);

    // Constants of the build and the deployment.
    std::string verMajor = "7";  // "1" selects the hall edition
    std::string verMinor = "0";
    std::string verBuild = "16";
    std::string gameCode = "ZVRM";
    SyncText installDir;  // always ends in '/'
    std::string gameName = "Varkoth";
    std::string exeName;       // gameCode + ".exe"
    std::string webHost;       // deployment setting
    std::string webRoot;       // "http://" + webHost
    std::string platformPage;  // deployment setting
    std::string version;       // verMajor.verMinor.verBuild

    // Start-up values and the values the page hands over.
    SyncText cmdParam;
    SyncText fst{"1"};
    std::string defaultRunDir = "GAME";
    // Set once the player has confirmed clearing the caches: a running
    // update ends without a word.
    std::atomic<bool> cachesCleared{false};
    SyncText sysSuffix;
    std::atomic<bool> startRequested{false};
    SyncText startParam;
    SyncText gameVersion;
    SyncText resHost1;
    SyncText resHost2;
    SyncText areaId;
    SyncText serverId;
    SyncText platformCode;
    SyncText reportHost;
    SyncText reportsOff;
    SyncText canQuit;
    SyncText use64;
    SyncText closeForced;
    SyncText uid;
    SyncText journalTrail;
    std::atomic<std::int32_t> resHostIndex{0};
    std::atomic<std::int32_t> loggedIn{0};
    SyncText lastStatus;
    SyncText gameMajor;
    std::atomic<std::int64_t> startTime{0};
    std::atomic<std::int64_t> lastReportTime{0};
    std::atomic<bool> updateActive{false};
    // "--repair" on the command line: the first run that finds the
    // installation current hashes every file its list names instead of
    // looking at their sizes (update/road/installed_list.h); cleared by that run.
    std::atomic<bool> repairRequested{false};

    // Deployment settings that are not context fields of their own (runner,
    // install roots, fingerprint key, download ceiling).
    Settings settings;

    // The start-up column, assigned in its order by the window initialisation.
    void AssignStartupValues();
    bool HallEdition() const { return verMajor == "1"; }
};

}  // namespace varkoth
