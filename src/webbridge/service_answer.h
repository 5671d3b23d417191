// The web service's answers to the account requests: a status, "~" and a
// message. UI thread only.
#pragma once

#include <string>
#include <string_view>

#include "core/launcher.h"

namespace varkoth {

struct ServiceAnswer {
    std::string status;
    std::string message;
};

// The status is the text before the first "~", the message the text after it
// up to a second "~" (the rest is dropped); without "~" all is status.
ServiceAnswer SplitServiceAnswer(std::string_view answer);

// Status "1" starts the game with the message as its start parameters;
// "2" and "3" are only remembered in lastStatus. Anything else, and an empty
// answer (the network failed), shows the message, opens the status page in
// the browser and closes the launcher with "Web Re " + status. Returns when
// the close routine refuses.
void HandleServiceAnswer(Launcher& launcher, const std::string& answer);

}  // namespace varkoth
