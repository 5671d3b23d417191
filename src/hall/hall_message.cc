/*
 * Hands one message to the exported SendMsg, so it uses the process-wide link.
 */
#include "hall/hall_message.h"

#include "hall/hall_exports.h"

namespace varkoth {

void SendHallMessage(const std::string& data, int type) {
    ::SendMsg(data.data(), static_cast<int>(data.size()), type);
}

}  // namespace varkoth
