// The skin's painted buttons as widgets that the keyboard and the desktop's
// screen reader (AT-SPI) reach: a borderless, transparent GtkButton over
// each click area (window/window_chrome.h, kChromeButtons), with its name,
// description and role (link or push button), focusable after the page in
// Tab order (Shift+Tab goes back; the page comes again after the last one).
// Enter and Space activate the focused button, as does the screen reader's
// "click" action; the focused one shows a gold ring, nothing else of them is
// drawn. The pointer passes through them, so a press is still the window's
// own and acts on the press as the click areas always did.
//
// UI thread only. Lives as long as the window's widgets.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <vector>

#include "window/window_chrome.h"

namespace varkoth {

class ChromeButtons {
  public:
    // Puts the buttons into fixed (the window's layer of window coordinates);
    // activate runs on the UI thread for a button the keyboard or the
    // screen reader pressed.
    ChromeButtons(GtkFixed* fixed, std::function<void(ChromeClick)> activate);
    ChromeButtons(const ChromeButtons&) = delete;
    ChromeButtons& operator=(const ChromeButtons&) = delete;

    // The page's view, first in the Tab order.
    void SetPage(GtkWidget* view);

  private:
    static gboolean OnFocus(GtkWidget* fixed, GtkDirectionType direction, gpointer self);
    static gboolean OnPageKey(GtkWidget* view, GdkEventKey* event, gpointer self);
    static gboolean OnKey(GtkWidget* fixed, GdkEventKey* event, gpointer self);
    static void OnClicked(GtkButton* button, gpointer self);
    static void OnRealize(GtkWidget* button, gpointer self);

    std::function<void(ChromeClick)> activate_;
    GtkWidget* page_ = nullptr;
    std::vector<GtkWidget*> buttons_;  // in the order of kChromeButtons
    // The web view moves the focus out of the page itself when a Tab runs
    // past its last control, and then hands the same Tab back unhandled;
    // that one must not move the focus a second time. The time of the last
    // Tab the page got, and of the one it will hand back (0: none).
    guint32 pageTab_ = 0;
    guint32 handedBack_ = 0;
};

}  // namespace varkoth
