/*
 * Builds and runs modal GTK message boxes. Each request is carried onto the UI thread through
 * GtkUi::Invoke, and the GTK response is folded into Ok or Cancel.
 */
#include "backends/gtk/gtk_dialogs.h"

namespace varkoth {

int RunMessageBox(GtkWindow* owner, const std::string& text, const std::string& caption,
                  bool withCancel) {
    // The text goes in through a "%s" format, so a percent sign in it is shown as it is and not
    // read as a format directive.
    GtkWidget* box = gtk_message_dialog_new(
        owner, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        GTK_MESSAGE_OTHER, GTK_BUTTONS_NONE, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(box), caption.c_str());
    gtk_window_set_position(GTK_WINDOW(box),
                            owner != nullptr ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
    GtkWidget* ok = gtk_dialog_add_button(GTK_DIALOG(box), "确定", GTK_RESPONSE_OK);
    if (withCancel)
        gtk_dialog_add_button(GTK_DIALOG(box), "取消", GTK_RESPONSE_CANCEL);
    gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
    gtk_widget_grab_focus(ok);
    // gtk_dialog_run blocks in a nested main loop until a button, Escape or closing the box
    // answers; the box is then destroyed here.
    int response = gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
    return response;
}

Answer GtkDialogs::Run(const std::string& text, const std::string& caption, bool question) {
    // Starts as Cancel, and any response but OK, such as the one from closing the box, also maps
    // to Cancel.
    int response = GTK_RESPONSE_CANCEL;
    ui_.Invoke([&] { response = RunMessageBox(owner_, text, caption, question); });
    return response == GTK_RESPONSE_OK ? Answer::Ok : Answer::Cancel;
}

Answer GtkDialogs::AskOkCancel(const std::string& text, const std::string& caption) {
    return Run(text, caption, true);
}

void GtkDialogs::Tell(const std::string& text, const std::string& caption) {
    Run(text, caption, false);
}

}  // namespace varkoth
