/*
 * Reacts to the message library's callbacks for a HallLink. Connection events only leave a line in
 * the setup log. Each received record's type is logged, and a type-4 record raises the game window
 * through RaiseGameWindow, with each examined title going to the same log.
 */
#include "hall/proc_event_handler.h"

#include <string>

#include "hall/game_window_raise.h"
#include "hall/hall_record.h"
#include "hall/patcher_info_log.h"

namespace varkoth {

namespace {

constexpr std::int32_t kRaiseGameWindow = 4;

}  // namespace

void CProcEventHandler::OnConnectSucc(std::int32_t) {
    AppendPatcherInfo(setup_.setupLog, "OnConnectSucc");
}

void CProcEventHandler::OnConnectFailed(std::int32_t, std::int32_t) {
    AppendPatcherInfo(setup_.setupLog, "OnConnectFailed");
}

void CProcEventHandler::OnConnectionDestroyed(std::int32_t) {
    AppendPatcherInfo(setup_.setupLog, "OnConnectionDestroyed");
}

void CProcEventHandler::OnReceiveMsg(std::int32_t, std::int32_t, const void* record) {
    if (record == nullptr)
        return;
    HallRecordHeader header = ReadHallRecordHeader(record);
    AppendPatcherInfo(setup_.setupLog, "OnReceiveMsg:" + std::to_string(header.type));
    // Without windows in the setup, a raise request is logged but does nothing.
    if (header.type != kRaiseGameWindow || setup_.windows == nullptr)
        return;
    RaiseGameWindow(*setup_.windows, setup_.gameName, setup_.exeName,
                    [&](std::string_view title) { AppendPatcherInfo(setup_.setupLog, title); });
}

}  // namespace varkoth
