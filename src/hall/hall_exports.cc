/*
 * Exports the hall client's C entry points. Each forwards to the process-wide HallLink, and
 * SendMsg and SendMsgBuff report 0 whatever the link did.
 */
#include "hall/hall_exports.h"

#include "hall/hall_link.h"

// Default visibility keeps these symbols exported under their unmangled names even when the build
// hides symbols by default.
#define VARKOTH_EXPORT [[gnu::visibility("default")]]

extern "C" {

VARKOTH_EXPORT int InitVVHallHelper(const char* initText) {
    return varkoth::ProcessHallLink().Init(initText);
}

VARKOTH_EXPORT int SendMsg(const char* data, int length, int type) {
    varkoth::ProcessHallLink().SendMsg(data, length, type);
    return 0;
}

VARKOTH_EXPORT int SendMsgBuff(int recordSize, const char* record) {
    varkoth::ProcessHallLink().SendMsgBuff(recordSize, record);
    return 0;
}

VARKOTH_EXPORT int IsConnected() {
    return varkoth::ProcessHallLink().IsConnected();
}

VARKOTH_EXPORT int Disconnect() {
    return varkoth::ProcessHallLink().Disconnect();
}

VARKOTH_EXPORT int RemoveEventHandler() {
    return varkoth::ProcessHallLink().RemoveEventHandler();
}

VARKOTH_EXPORT void CleanUp() {
    varkoth::ProcessHallLink().CleanUp();
}
}
