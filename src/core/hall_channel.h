// The launcher's line to the game hall for the floors below the hall: the
// close routine tells the hall that the launcher ends. The program registers
// the hall's side in Launcher::hall before any other thread starts; without
// one (the platform edition's tests, tools) nothing is sent.
#pragma once

#include <string>

namespace varkoth {

class HallChannel {
  public:
    virtual ~HallChannel() = default;
    // Sends one message of the given type; any thread.
    virtual void Send(const std::string& data, int type) = 0;
};

}  // namespace varkoth
