/*
 * The constructor derives the constant fields from the settings, and AssignStartupValues sets the
 * start-up fields to fixed values.
 */
#include "core/launcher_context.h"

namespace varkoth {

// exeName and version read gameCode and the ver fields, which are declared earlier and so already
// hold their defaults here.
LauncherContext::LauncherContext(const Settings& s)
    : exeName(gameCode + ".exe"),
      webHost(s.webHost),
      webRoot("http://" + s.webHost),
      platformPage(s.platformPage),
      version(verMajor + "." + verMinor + "." + verBuild),
      settings(s) {
    std::string root = s.installRoots.empty() ? std::string() : s.installRoots.front();
    if (!root.empty() && root.back() != '/')
        root += '/';
    // Roots {"/data"} give "/data/ZVRM/"; an empty list gives the relative "ZVRM/".
    installDir = root + gameCode + "/";
}

void LauncherContext::AssignStartupValues() {
    uid = "";
    reportHost = "";
    areaId = "1";
    serverId = "1";
    reportsOff = "0";
    canQuit = "0";
    use64 = "0";
    closeForced = "0";
    updateActive = false;
    journalTrail = "";
    lastStatus = "0";
    gameMajor = "1";
    loggedIn = 0;
    platformCode = "9w";
    reportHost = webHost;
}

}  // namespace varkoth
