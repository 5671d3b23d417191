/*
 * Runs the launcher's start-up steps that need no window: choosing the install folder and checking
 * its age, assigning the start-up values, then journaling the start time, the command line, the
 * folder and the system suffix. JoinCommandLine and Is64BitKernel supply RunStartup's two
 * arguments from main.
 */
#include "app/startup.h"

#include <sys/utsname.h>

#include "core/install_dir.h"

namespace varkoth {

void RunStartup(Launcher& launcher, const std::string& commandLine, bool is64Bit) {
    LauncherContext& ctx = launcher.ctx;
    const Clock& clock = launcher.platform.clock;
    std::string dir = ChooseInstallDir(ctx, clock);
    CheckInstallAge(ctx, dir, clock);
    ctx.AssignStartupValues();
    launcher.WriteJournal("Init " + ctx.fst.get(), 1);
    launcher.WriteJournal("Time " + FormatStamp(clock.Local()));
    ctx.cmdParam = commandLine;
    launcher.WriteJournal("Parameter:" + commandLine, 2);
    ctx.startRequested = false;
    launcher.WriteJournal(ctx.installDir.get() + " ");
    ctx.sysSuffix = is64Bit ? "_64" : "";
    launcher.WriteJournal("sys" + ctx.sysSuffix.get());
}

std::string JoinCommandLine(int argc, char** argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            line += ' ';
        line += argv[i];
    }
    return line;
}

bool Is64BitKernel() {
    utsname u{};
    if (::uname(&u) != 0)
        return false;
    std::string machine = u.machine;
    // Machines such as x86_64 and aarch64 end in "64" and count as 64-bit, while i686 does not; a
    // failed uname counts as 32-bit.
    return machine.size() >= 2 && machine.compare(machine.size() - 2, 2, "64") == 0;
}

}  // namespace varkoth
