// Sending to the hall through the linked message library, and that as the
// launcher's HallChannel, which the program registers for the close routine.
#pragma once

#include <string>

#include "core/hall_channel.h"

namespace varkoth {

// Sends one hall message (the close routine's "OpenVGame", type 1) through
// the linked message library; does nothing when the link is not set up.
void SendHallMessage(const std::string& data, int type);

// The hall link as the launcher's hall channel.
class HallMessages final : public HallChannel {
  public:
    void Send(const std::string& data, int type) override { SendHallMessage(data, type); }
};

}  // namespace varkoth
