// The operator's page shown in the window's web view. UI thread only.
#pragma once

#include <string>
#include <vector>

namespace varkoth {

class Page {
  public:
    virtual ~Page() = default;
    virtual void Navigate(const std::string& address) = 0;
    // Calls the page's script function with text arguments, in order. True
    // when the function ran.
    virtual bool CallScript(const std::string& function, const std::vector<std::string>& args) = 0;
    // Caption that replaces the engine's own caption on page alerts.
    virtual void SetAlertCaption(const std::string& caption) = 0;
};

}  // namespace varkoth
