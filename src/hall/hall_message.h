// The launcher's side of the hall link that other subsystems use.
#pragma once

#include <string>

namespace varkoth {

// Sends one hall message (the close routine's "OpenVGame", type 1) through
// the linked message library; does nothing when the link is not set up.
void SendHallMessage(const std::string& data, int type);

}  // namespace varkoth
