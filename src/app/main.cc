// varkoth-launcher: the launcher program. Builds the GTK desktop, the one
// Launcher, registers the program's answers to the window and the hall's
// side, runs the start-up steps, creates the window and its web view and
// shows the first page, then runs the GTK main loop. Every way the launcher
// ends goes through the close routine, which exits the process.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "app/startup.h"
#include "app/window_handler.h"
#include "backends/gtk/drop_guard.h"
#include "backends/gtk/gio_shell.h"
#include "backends/gtk/gtk_dialogs.h"
#include "backends/gtk/gtk_ui.h"
#include "backends/gtk/main_window.h"
#include "backends/gtk/pictures.h"
#include "backends/gtk/web_page.h"
#include "backends/linux/linux_processes.h"
#include "backends/x11/x11_game_windows.h"
#include "core/launcher.h"
#include "core/settings.h"
#include "hall/hall_link.h"
#include "hall/hall_message.h"
#include "platform/clock.h"
#include "webbridge/page_commands.h"

namespace {

// Without a GPU WebKit's accelerated compositing draws nothing; an explicit
// setting from the environment always wins.
void ChooseCompositing() {
    struct stat info {};
    if (::stat("/dev/dri", &info) != 0)
        ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace varkoth;
    const std::string commandLine = JoinCommandLine(argc, argv);

    ChooseCompositing();
    // Moving, shaking, shaping and centring need X11; on Wayland this is
    // XWayland. The command line is the launcher's, not GTK's.
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(nullptr, nullptr)) {
        const char* display = std::getenv("DISPLAY");
        std::fprintf(stderr,
                     "varkoth-launcher: cannot open the X11 display %s; the launcher needs a "
                     "graphical desktop (X11 or XWayland)\n",
                     display != nullptr && *display != '\0' ? display : "(DISPLAY is not set)");
        return 1;
    }
    RefuseOutsideDrops();

    Settings settings = Settings::FromEnvironment();
    SystemClock clock;
    LinuxProcesses processes;
    HallMessages hall;                  // outlives the launcher: a run ending late may still close
    static X11GameWindows gameWindows;  // the hall link may use it until the process ends
    RegisterProcessGameWindows(gameWindows);
    GtkUi ui;
    GtkDialogs dialogs(ui);
    GioShell shell;
    MainWindow window(FindPictures());
    WebPage page;
    Launcher launcher(settings, Platform{clock, ui, window, page, dialogs, shell, processes});
    launcher.hall = &hall;
    WindowHandler events(launcher);
    window.Attach(launcher, events);
    dialogs.SetOwner(window.Gtk());

    RunStartup(launcher, commandLine, Is64BitKernel());
    // The desktop entry's "Verify and repair game files".
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--repair")
            launcher.ctx.repairRequested = true;

    page.Attach(launcher, window.Gtk(), events);
    window.PlaceView(page.Widget());
    ShowServerPage(launcher);
    window.Show();

    gtk_main();
    return 0;
}
