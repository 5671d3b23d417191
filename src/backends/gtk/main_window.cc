/*
 * Builds and runs the launcher's undecorated main window. The constructor creates the toplevel,
 * its menu, icon, background, a GtkFixed layer holding the ChromeButtons, the shape and the
 * centred position, and then connects the signal handlers. A press in a drag area goes to the
 * window manager or to the menu. Any other primary press becomes a ChromeClick, queued as an idle
 * callback to the WindowEvents given in Attach. A close request is refused and passed on to the
 * same handler.
 */
#include "backends/gtk/main_window.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "window/window_chrome.h"
#include "window/window_shape.h"

namespace varkoth {

namespace {

// An empty file name gives null and prints nothing; a failed load also gives null and is reported
// on stderr with the caller's label.
GdkPixbuf* LoadPicture(const std::string& file, const char* what) {
    if (file.empty())
        return nullptr;
    GError* error = nullptr;
    GdkPixbuf* picture = gdk_pixbuf_new_from_file(file.c_str(), &error);
    if (picture == nullptr) {
        std::fprintf(stderr, "varkoth-launcher: no %s picture (%s): %s\n", what, file.c_str(),
                     error != nullptr ? error->message : "unknown error");
        g_clear_error(&error);
    }
    return picture;
}

// A picture of scale times the window's pixels, painted 1:1 on the screen
// of a window of that scale factor.
cairo_surface_t* LoadSurface(const std::string& file, int scale, const char* what) {
    GdkPixbuf* picture = LoadPicture(file, what);
    if (picture == nullptr)
        return nullptr;
    // The pixbuf is released once the surface is made, and the caller owns the surface it gets
    // back.
    cairo_surface_t* surface = gdk_cairo_surface_create_from_pixbuf(picture, scale, nullptr);
    g_object_unref(picture);
    return surface;
}

// A click action runs once the press handler has returned, so a dialog it
// opens does not start inside the pointer grab of the press.
struct DeferredClick {
    WindowEvents* events;
    ChromeClick click;
};

// Runs from an idle source. It frees its DeferredClick whether or not the action throws, and
// reports a std::exception on stderr so that it does not leave the GLib callback.
gboolean RunDeferredClick(gpointer data) {
    auto* deferred = static_cast<DeferredClick*>(data);
    try {
        deferred->events->ChromeClicked(deferred->click);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "varkoth-launcher: click action failed: %s\n", e.what());
    }
    delete deferred;
    return G_SOURCE_REMOVE;
}

}  // namespace

MainWindow::MainWindow(const PictureFiles& pictures) {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // Sinks the floating reference so that the window object stays valid until the destructor's
    // unref, which comes after gtk_widget_destroy.
    g_object_ref_sink(window_);
    gtk_window_set_decorated(GTK_WINDOW(window_), FALSE);
    gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
    // App-paintable, so GTK leaves the window's background to OnDraw.
    gtk_widget_set_app_paintable(window_, TRUE);
    // Presses and key events must reach the toplevel itself for OnButtonPress and OnKeyPress.
    gtk_widget_add_events(window_, GDK_BUTTON_PRESS_MASK | GDK_KEY_PRESS_MASK);

    // Needs window_ to exist already, because the menu is attached to it.
    BuildMenu();

    icon_ = LoadPicture(pictures.icon, "icon");
    if (icon_ != nullptr) {
        gtk_window_set_icon(GTK_WINDOW(window_), icon_);
        GList* icons = g_list_append(nullptr, icon_);
        // The icon also becomes the default for windows made later, such as the dialogs.
        // g_list_free frees only the list nodes and not icon_.
        gtk_window_set_default_icon_list(icons);
        g_list_free(icons);
    }
    background_ = LoadSurface(pictures.background, 1, "background");
    // Only the file name is kept here; Background loads the picture on demand.
    background2xFile_ = pictures.background2x;

    fixed_ = gtk_fixed_new();
    // The fixed layer covers the whole window, so its children are placed in window coordinates.
    gtk_widget_set_size_request(fixed_, kWindowWidth, kWindowHeight);
    gtk_container_add(GTK_CONTAINER(window_), fixed_);
    gtk_widget_show(fixed_);
    // Keyboard and screen-reader presses take the same QueueClick path as pointer clicks.
    buttons_ = std::make_unique<ChromeButtons>(GTK_FIXED(fixed_),
                                               [this](ChromeClick click) { QueueClick(click); });
    gtk_window_set_default_size(GTK_WINDOW(window_), kWindowWidth, kWindowHeight);

    ApplyShape(pictures.shape);
    Centre();

    g_signal_connect(window_, "draw", G_CALLBACK(OnDraw), this);
    g_signal_connect(window_, "button-press-event", G_CALLBACK(OnButtonPress), this);
    g_signal_connect(window_, "key-press-event", G_CALLBACK(OnKeyPress), this);
    g_signal_connect(window_, "delete-event", G_CALLBACK(OnDelete), this);
    g_signal_connect(window_, "configure-event", G_CALLBACK(OnConfigure), this);
}

MainWindow::~MainWindow() {
    if (background_ != nullptr)
        cairo_surface_destroy(background_);
    if (background2x_ != nullptr)
        cairo_surface_destroy(background2x_);
    if (icon_ != nullptr)
        g_object_unref(icon_);
    // Destroy comes before the final unref; the unref drops the reference sunk in the constructor.
    gtk_widget_destroy(window_);
    g_object_unref(window_);
}

void MainWindow::Attach(Launcher& launcher, WindowEvents& events) {
    launcher_ = &launcher;
    events_ = &events;
    gtk_window_set_title(GTK_WINDOW(window_), launcher.ctx.gameName.c_str());
}

void MainWindow::BuildMenu() {
    menu_ = gtk_menu_new();
    gtk_menu_attach_to_widget(GTK_MENU(menu_), window_, nullptr);
    // Each item takes its label through MnemonicLabel, and through the swapped connection it calls
    // its action with this as the only argument.
    auto add = [&](std::string_view text, void (*act)(MainWindow*)) {
        GtkWidget* item = gtk_menu_item_new_with_mnemonic(MnemonicLabel(text).c_str());
        g_signal_connect_swapped(item, "activate", G_CALLBACK(act), this);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu_), item);
    };
    add(kMoveItemText, [](MainWindow* self) {
        // Button 0 asks the window manager for a keyboard move.
        gint x = 0, y = 0;
        gtk_window_get_position(self->Gtk(), &x, &y);
        gtk_window_begin_move_drag(self->Gtk(), 0, x, y, GDK_CURRENT_TIME);
    });
    add(kCloseItemText, [](MainWindow* self) { self->SystemClose(); });
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_), gtk_separator_menu_item_new());
    add(kAboutItemText, [](MainWindow* self) { self->ShowAbout(); });
    gtk_widget_show_all(menu_);
}

void MainWindow::ApplyShape(const std::string& shapeFile) {
    GdkPixbuf* shape = LoadPicture(shapeFile, "shape");
    if (shape == nullptr)
        return;  // the window keeps its rectangle
    // Rowstride is passed separately because a row can hold more bytes than width times channels.
    PixelView view{gdk_pixbuf_read_pixels(shape), gdk_pixbuf_get_width(shape),
                   gdk_pixbuf_get_height(shape),
                   static_cast<std::size_t>(gdk_pixbuf_get_rowstride(shape)),
                   gdk_pixbuf_get_n_channels(shape)};
    // Only 8-bit samples are turned into a shape; at any other depth the window also keeps its
    // rectangle.
    if (gdk_pixbuf_get_bits_per_sample(shape) == 8) {
        std::vector<RowRun> runs = ShapeRuns(view);
        std::vector<cairo_rectangle_int_t> rects;
        rects.reserve(runs.size());
        for (const RowRun& run : runs)
            rects.push_back({run.x0, run.y, run.x1 - run.x0, 1});
        cairo_region_t* region =
            cairo_region_create_rectangles(rects.data(), static_cast<int>(rects.size()));
        gtk_widget_shape_combine_region(window_, region);
        cairo_region_destroy(region);
    }
    g_object_unref(shape);
}

void MainWindow::Centre() {
    GdkDisplay* display = gtk_widget_get_display(window_);
    // Falls back to the monitor at the origin when there is no primary one; with neither, the
    // window is not moved.
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (monitor == nullptr)
        monitor = gdk_display_get_monitor_at_point(display, 0, 0);
    if (monitor == nullptr)
        return;
    GdkRectangle area;
    // The work area leaves out panels, so the window is centred in the usable space rather than on
    // the whole monitor.
    gdk_monitor_get_workarea(monitor, &area);
    Point p = CentreOn({area.x, area.y, area.width, area.height}, kWindowWidth, kWindowHeight);
    gtk_window_move(GTK_WINDOW(window_), p.x, p.y);
}

void MainWindow::PlaceView(GtkWidget* view) {
    // The view is handed to the buttons first, as the start of their Tab order, and is then placed
    // at kViewRect, shown and given the focus.
    buttons_->SetPage(view);
    gtk_fixed_put(GTK_FIXED(fixed_), view, kViewRect.x, kViewRect.y);
    gtk_widget_set_size_request(view, kViewRect.width, kViewRect.height);
    gtk_widget_show(view);
    gtk_widget_grab_focus(view);
}

void MainWindow::Show() {
    // Only a hidden window is presented, so calling Show on a visible window does not raise it.
    if (!gtk_widget_get_visible(window_))
        gtk_window_present(GTK_WINDOW(window_));
}

void MainWindow::Hide() {
    gtk_widget_hide(window_);
}

void MainWindow::Minimise() {
    gtk_window_iconify(GTK_WINDOW(window_));
}

Point MainWindow::Position() const {
    // A move that no configure event has confirmed yet is answered with the requested point
    // instead of what GTK reports.
    if (pendingMove_)
        return *pendingMove_;
    gint x = 0, y = 0;
    gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
    return {x, y};
}

void MainWindow::MoveTo(Point topLeft) {
    gtk_window_move(GTK_WINDOW(window_), topLeft.x, topLeft.y);
    // Only a mapped window gets a configure event back, so only then is the move kept as pending;
    // an unmapped window's position is read from GTK.
    if (gtk_widget_get_mapped(window_)) {
        pendingMove_ = topLeft;
        // Moves show at once, also while the UI thread is busy (shaking).
        gdk_display_flush(gtk_widget_get_display(window_));
    }
}

void MainWindow::PopUpMenu(const GdkEvent* trigger) {
    // A pointer press opens the menu at the pointer. Alt+Space, or no event at all, opens it at
    // the window's top-left corner with the first item selected, for use from the keyboard.
    if (trigger != nullptr && trigger->type == GDK_BUTTON_PRESS) {
        gtk_menu_popup_at_pointer(GTK_MENU(menu_), trigger);
        return;
    }
    gtk_menu_popup_at_widget(GTK_MENU(menu_), window_, GDK_GRAVITY_NORTH_WEST,
                             GDK_GRAVITY_NORTH_WEST, trigger);
    gtk_menu_shell_select_first(GTK_MENU_SHELL(menu_), FALSE);
}

void MainWindow::ShowAbout() {
    GtkWidget* box = gtk_dialog_new();
    gtk_window_set_title(GTK_WINDOW(box), std::string(kAboutCaption).c_str());
    gtk_window_set_transient_for(GTK_WINDOW(box), GTK_WINDOW(window_));
    gtk_window_set_modal(GTK_WINDOW(box), TRUE);
    gtk_window_set_resizable(GTK_WINDOW(box), FALSE);
    gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER_ON_PARENT);
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 16);
    gtk_container_set_border_width(GTK_CONTAINER(row), 12);
    if (icon_ != nullptr) {
        // The icon is scaled to 32 x 32; the image widget holds its own reference, so the local
        // one is dropped.
        GdkPixbuf* small = gdk_pixbuf_scale_simple(icon_, 32, 32, GDK_INTERP_BILINEAR);
        gtk_box_pack_start(GTK_BOX(row), gtk_image_new_from_pixbuf(small), FALSE, FALSE, 0);
        g_object_unref(small);
    }
    gtk_box_pack_start(GTK_BOX(row), gtk_label_new(std::string(kAboutText).c_str()), FALSE, FALSE,
                       0);
    gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(box))), row, TRUE, TRUE, 0);
    GtkWidget* ok =
        gtk_dialog_add_button(GTK_DIALOG(box), std::string(kAboutButton).c_str(), GTK_RESPONSE_OK);
    gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
    gtk_widget_show_all(box);
    gtk_widget_grab_focus(ok);
    // Blocks in a nested loop until the box is answered; the response is not used, and the box is
    // destroyed whatever it was.
    gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
}

void MainWindow::SystemClose() {
    // Before Attach there is no handler, and the close is ignored.
    if (events_ != nullptr)
        events_->CloseAsked();
}

void MainWindow::QueueClick(ChromeClick click) {
    // None and any click before Attach are dropped. RunDeferredClick frees the DeferredClick
    // itself, so the source gets no destroy notify.
    if (events_ != nullptr && click != ChromeClick::None)
        g_idle_add_full(G_PRIORITY_DEFAULT, RunDeferredClick, new DeferredClick{events_, click},
                        nullptr);
}

cairo_surface_t* MainWindow::Background(int scale) {
    // The 2x file is tried at most once. If it is empty or fails to load, scale 2 and above fall
    // back to the 1x background, which may itself be null; scale 3 still uses the 2x picture.
    if (scale >= 2 && !background2xLoaded_) {
        background2xLoaded_ = true;
        background2x_ = LoadSurface(background2xFile_, 2, "background (2x)");
    }
    return scale >= 2 && background2x_ != nullptr ? background2x_ : background_;
}

gboolean MainWindow::OnDraw(GtkWidget* widget, cairo_t* cr, gpointer data) {
    auto* self = static_cast<MainWindow*>(data);
    if (cairo_surface_t* background = self->Background(gtk_widget_get_scale_factor(widget))) {
        cairo_set_source_surface(cr, background, 0, 0);
        cairo_paint(cr);
    }
    return FALSE;  // the view is drawn on top
}

gboolean MainWindow::OnButtonPress(GtkWidget* widget, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<MainWindow*>(data);
    // Only single presses on the toplevel's own GdkWindow are handled. Double- and triple-click
    // events, and presses delivered to a child's own window, pass on.
    if (self->events_ == nullptr || event->type != GDK_BUTTON_PRESS ||
        event->window != gtk_widget_get_window(widget))
        return FALSE;
    // Floor keeps fractions on the correct side of the area tests: -0.5 becomes -1, not 0 as
    // truncation would give.
    int x = static_cast<int>(std::floor(event->x));
    int y = static_cast<int>(std::floor(event->y));
    if (InDragArea(x, y)) {
        if (event->button == GDK_BUTTON_PRIMARY) {
            // The window manager takes over the move from the press's root position and time.
            gtk_window_begin_move_drag(self->Gtk(), static_cast<gint>(event->button),
                                       static_cast<gint>(event->x_root),
                                       static_cast<gint>(event->y_root), event->time);
            return TRUE;
        }
        if (event->button == GDK_BUTTON_SECONDARY) {
            self->PopUpMenu(reinterpret_cast<GdkEvent*>(event));
            return TRUE;
        }
        // Other buttons in a drag area are left unhandled.
        return FALSE;
    }
    if (event->button == GDK_BUTTON_PRIMARY) {
        // Outside the drag areas a primary press is always consumed; if ClickAt returns None,
        // QueueClick drops it.
        self->QueueClick(ClickAt(x, y));
        return TRUE;
    }
    return FALSE;
}

gboolean MainWindow::OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto* self = static_cast<MainWindow*>(data);
    if (event->keyval == GDK_KEY_Escape)
        return TRUE;  // Esc never closes anything, nor reaches the page
    // Masking with the default modifier mask ignores lock keys such as Caps Lock and Num Lock, so
    // Alt+Space still matches with them on, while Ctrl+Alt+Space does not.
    GdkModifierType mods = gtk_accelerator_get_default_mod_mask();
    if (event->keyval == GDK_KEY_space && (event->state & mods) == GDK_MOD1_MASK) {
        self->PopUpMenu(reinterpret_cast<GdkEvent*>(event));
        return TRUE;
    }
    return FALSE;  // Enter and everything else go to the focused view
}

gboolean MainWindow::OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<MainWindow*>(data)->SystemClose();
    return TRUE;  // refused: the window stays
}

gboolean MainWindow::OnConfigure(GtkWidget*, GdkEventConfigure*, gpointer data) {
    // Any configure event ends the pending move, so Position reads GTK's value again.
    static_cast<MainWindow*>(data)->pendingMove_.reset();
    return FALSE;
}

}  // namespace varkoth
