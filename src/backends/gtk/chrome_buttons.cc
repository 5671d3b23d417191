#include "backends/gtk/chrome_buttons.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>

namespace varkoth {

namespace {

// Nothing but the focus ring: the skin under the button is its picture. The
// ring is the skin's gold (palette.css), which shows on its dark ground.
constexpr const char* kChromeButtonStyle =
    "button.varkoth-chrome {"
    " background: none; border: none; box-shadow: none; text-shadow: none;"
    " padding: 0; margin: 0; min-width: 0; min-height: 0; transition: none;"
    " outline: 2px solid #f0c46a; outline-offset: -2px; -gtk-outline-radius: 4px; }";

GtkCssProvider* ChromeButtonStyle() {
    static GtkCssProvider* provider = [] {
        GtkCssProvider* css = gtk_css_provider_new();
        gtk_css_provider_load_from_data(css, kChromeButtonStyle, -1, nullptr);
        return css;
    }();
    return provider;
}

bool IsTab(const GdkEventKey* event) {
    return event->keyval == GDK_KEY_Tab || event->keyval == GDK_KEY_ISO_Left_Tab ||
           event->keyval == GDK_KEY_KP_Tab;
}

}  // namespace

ChromeButtons::ChromeButtons(GtkFixed* fixed, std::function<void(ChromeClick)> activate)
    : activate_(std::move(activate)) {
    for (const ChromeButton& chrome : kChromeButtons) {
        GtkWidget* button = gtk_button_new();
        gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
        GtkStyleContext* style = gtk_widget_get_style_context(button);
        gtk_style_context_add_class(style, "varkoth-chrome");
        gtk_style_context_add_provider(style, GTK_STYLE_PROVIDER(ChromeButtonStyle()),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        gtk_widget_set_size_request(button, chrome.area.width, chrome.area.height);

        AtkObject* accessible = gtk_widget_get_accessible(button);
        atk_object_set_name(accessible, std::string(chrome.name).c_str());
        atk_object_set_description(accessible, std::string(chrome.description).c_str());
        if (chrome.role == ChromeRole::kLink)
            atk_object_set_role(accessible, ATK_ROLE_LINK);

        g_signal_connect(button, "clicked", G_CALLBACK(OnClicked), this);
        g_signal_connect_after(button, "realize", G_CALLBACK(OnRealize), this);
        gtk_fixed_put(fixed, button, chrome.area.x, chrome.area.y);
        gtk_widget_show(button);
        buttons_.push_back(button);
    }
    g_signal_connect(fixed, "focus", G_CALLBACK(OnFocus), this);
    g_signal_connect(fixed, "key-press-event", G_CALLBACK(OnKey), this);
}

void ChromeButtons::SetPage(GtkWidget* view) {
    page_ = view;
    g_signal_connect(view, "key-press-event", G_CALLBACK(OnPageKey), this);
}

void ChromeButtons::OnRealize(GtkWidget* button, gpointer) {
    // The button's input window lets the pointer through to the window's own.
    GdkWindow* input = gtk_button_get_event_window(GTK_BUTTON(button));
    if (input != nullptr)
        gdk_window_set_pass_through(input, TRUE);
}

void ChromeButtons::OnClicked(GtkButton* button, gpointer data) {
    auto* self = static_cast<ChromeButtons*>(data);
    auto at = std::find(self->buttons_.begin(), self->buttons_.end(), GTK_WIDGET(button));
    if (at != self->buttons_.end())
        self->activate_(kChromeButtons[std::distance(self->buttons_.begin(), at)].click);
}

gboolean ChromeButtons::OnPageKey(GtkWidget*, GdkEventKey* event, gpointer data) {
    if (IsTab(event))
        static_cast<ChromeButtons*>(data)->pageTab_ = event->time;
    return FALSE;  // the page's
}

gboolean ChromeButtons::OnKey(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto* self = static_cast<ChromeButtons*>(data);
    if (!IsTab(event) || self->handedBack_ == 0 || event->time != self->handedBack_)
        return FALSE;
    self->handedBack_ = 0;
    return TRUE;  // the page's Tab, already acted on
}

// GTK's own Tab order in a GtkFixed is by place, top to bottom, which would
// put the buttons above the page before it. Arrows keep GTK's order.
gboolean ChromeButtons::OnFocus(GtkWidget* fixed, GtkDirectionType direction, gpointer data) {
    if (direction != GTK_DIR_TAB_FORWARD && direction != GTK_DIR_TAB_BACKWARD)
        return FALSE;
    auto* self = static_cast<ChromeButtons*>(data);
    if (self->page_ != nullptr && gtk_widget_is_focus(self->page_)) {
        // Outside a key press this is the view giving the focus away itself.
        GdkEvent* event = gtk_get_current_event();
        if (event == nullptr || event->type != GDK_KEY_PRESS)
            self->handedBack_ = self->pageTab_;
        if (event != nullptr)
            gdk_event_free(event);
    }
    std::vector<GtkWidget*> order;
    if (self->page_ != nullptr)
        order.push_back(self->page_);
    order.insert(order.end(), self->buttons_.begin(), self->buttons_.end());
    if (direction == GTK_DIR_TAB_BACKWARD)
        std::reverse(order.begin(), order.end());

    auto next = order.begin();
    GtkWidget* current = gtk_container_get_focus_child(GTK_CONTAINER(fixed));
    if (auto at = std::find(order.begin(), order.end(), current); at != order.end()) {
        if (gtk_widget_child_focus(*at, direction))
            return TRUE;
        next = std::next(at);
    }
    for (; next != order.end(); ++next)
        if (gtk_widget_child_focus(*next, direction))
            return TRUE;
    // Past the last: the focus leaves the window's layer, and the window
    // starts again from the first. GTK's own order must not run after this.
    g_signal_stop_emission_by_name(fixed, "focus");
    return FALSE;
}

}  // namespace varkoth
