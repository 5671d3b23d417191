#include "hall/hall_message.h"

namespace varkoth {

// Placeholder until the hall link lands.
void SendHallMessage(const std::string&, int) {}

}  // namespace varkoth
