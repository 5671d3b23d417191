// The launcher's event handler for the hall's message library. Logs every
// event to the set-up "patcherinfo.log"; a message of type 4 brings the game
// window to the front. Called on the library's threads; holds only the hall
// set-up, which outlives it.
#pragma once

#include "hall/hall_setup.h"
#include "hall/proc_msg_interface.h"

namespace varkoth {

class CProcEventHandler final : public IClientProcMsgEventHandler {
  public:
    explicit CProcEventHandler(const HallSetup& setup) : setup_(setup) {}

    void OnConnectSucc(std::int32_t connection) override;
    void OnConnectFailed(std::int32_t connection, std::int32_t reason) override;
    void OnConnectionDestroyed(std::int32_t connection) override;
    void OnReceiveMsg(std::int32_t connection, std::int32_t size, const void* record) override;

  private:
    const HallSetup& setup_;
};

}  // namespace varkoth
