// Message boxes, modal to the main window. UI thread only; a worker that needs
// an answer asks through UiDispatch::Invoke and waits.
#pragma once

#include <string>

namespace varkoth {

enum class Answer { Ok, Cancel };

class Dialogs {
  public:
    virtual ~Dialogs() = default;
    // OK and Cancel buttons; closing the box counts as Cancel.
    virtual Answer AskOkCancel(const std::string& text, const std::string& caption) = 0;
    // An OK button only.
    virtual void Tell(const std::string& text, const std::string& caption) = 0;
};

}  // namespace varkoth
