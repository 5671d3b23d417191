// Dialogs as GTK message dialogs, modal to the main window, with the buttons
// "确定" (the default: Enter answers it) and, for questions, "取消" (Escape
// or closing the box answers Cancel). They always run on the UI thread: a
// call from another thread goes through GtkUi::Invoke and waits.
#pragma once

#include <gtk/gtk.h>

#include "platform/dialogs.h"
#include "backends/gtk/gtk_ui.h"

namespace varkoth {

class GtkDialogs final : public Dialogs {
  public:
    explicit GtkDialogs(GtkUi& ui) : ui_(ui) {}
    // The window the boxes belong to; may be set once it exists.
    void SetOwner(GtkWindow* owner) { owner_ = owner; }

    Answer AskOkCancel(const std::string& text, const std::string& caption) override;
    void Tell(const std::string& text, const std::string& caption) override;

  private:
    Answer Run(const std::string& text, const std::string& caption, bool question);

    GtkUi& ui_;
    GtkWindow* owner_ = nullptr;
};

// Runs one modal message box on the UI thread and returns the GTK response.
int RunMessageBox(GtkWindow* owner, const std::string& text, const std::string& caption,
                  bool withCancel);

}  // namespace varkoth
