// varkoth-launcher: start-up of the launcher. The window and its page come
// with the GTK backend; until then the launcher runs its start-up steps and
// reports where its journal is.
#include <cstdio>

#include "platform/clock.h"
#include "platform/linux_processes.h"
#include "shell/launcher.h"
#include "shell/settings.h"
#include "shell/startup.h"

int main(int argc, char** argv) {
    using namespace varkoth;
    SystemClock clock;
    LinuxProcesses processes;
    (void)processes;
    Settings settings = Settings::FromEnvironment();
    (void)settings;
    std::printf("varkoth-launcher: %s\n", JoinCommandLine(argc, argv).c_str());
    return 0;
}
