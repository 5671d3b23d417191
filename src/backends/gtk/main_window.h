// The launcher's main window on GTK 3: an undecorated 1100 x 670 toplevel
// whose outline comes from the shape picture (row runs of the non-key
// pixels, given to the X server as the window's shape), with the background
// picture painted behind the web view (the picture rendered at twice the
// pixels when the window's scale factor is 2 or more, so the skin stays sharp
// on a scaled desktop), the icon, drag areas that hand the move to the window
// manager, click areas (also reached by Tab after the page and by screen
// readers, chrome_buttons.h), the window menu (right click on a drag area, or
// Alt+Space) with Move, Close and the About box, and the system close (the
// window manager's close button, Alt+F4, the taskbar). Clicks and the system
// close go to the events handler the program registers. Esc never reaches the
// page nor a button; Enter does.
//
// UI thread only. Created before the Launcher (which needs it as its Window)
// and attached to it right after; events before Attach are ignored.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string>

#include "backends/gtk/chrome_buttons.h"
#include "backends/gtk/pictures.h"
#include "core/launcher.h"
#include "platform/window.h"
#include "window/window_events.h"

namespace varkoth {

class MainWindow final : public Window {
  public:
    explicit MainWindow(const PictureFiles& pictures);
    ~MainWindow() override;
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    void Attach(Launcher& launcher, WindowEvents& events);
    GtkWindow* Gtk() const { return GTK_WINDOW(window_); }
    // Puts the web view at its place inside the window and focuses it.
    void PlaceView(GtkWidget* view);

    void Show() override;
    void Hide() override;
    void Minimise() override;
    Point Position() const override;
    void MoveTo(Point topLeft) override;

  private:
    static gboolean OnDraw(GtkWidget* widget, cairo_t* cr, gpointer self);
    static gboolean OnButtonPress(GtkWidget* widget, GdkEventButton* event, gpointer self);
    static gboolean OnKeyPress(GtkWidget* widget, GdkEventKey* event, gpointer self);
    static gboolean OnDelete(GtkWidget* widget, GdkEvent* event, gpointer self);
    static gboolean OnConfigure(GtkWidget* widget, GdkEventConfigure* event, gpointer self);

    // Runs a click area's action once the current event is handled.
    void QueueClick(ChromeClick click);
    // The background for a window of this scale factor (none when missing).
    cairo_surface_t* Background(int scale);
    void BuildMenu();
    void ApplyShape(const std::string& shapeFile);
    void Centre();
    void PopUpMenu(const GdkEvent* trigger);
    void ShowAbout();
    void SystemClose();

    GtkWidget* window_ = nullptr;
    GtkWidget* fixed_ = nullptr;
    GtkWidget* menu_ = nullptr;
    cairo_surface_t* background_ = nullptr;
    // Loaded the first time the window is drawn at a scale of 2 or more.
    std::string background2xFile_;
    cairo_surface_t* background2x_ = nullptr;
    bool background2xLoaded_ = false;
    GdkPixbuf* icon_ = nullptr;
    std::unique_ptr<ChromeButtons> buttons_;
    Launcher* launcher_ = nullptr;
    WindowEvents* events_ = nullptr;
    // A move asked for but not yet confirmed by the window system.
    std::optional<Point> pendingMove_;
};

}  // namespace varkoth
