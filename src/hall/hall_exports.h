// The functions the launcher's executable exports by name for the game
// hall's client (plain C calling convention). Each works on the process-wide
// hall link (hall_link.h). The file hall_exports.cc is compiled into the
// executable itself, so the exports are there even when nothing in the
// launcher calls them.
#pragma once

extern "C" {

// Loads "VVGameProcMsgHelper.so", creates the client, registers the event
// handler and connects with `initText`. Connect's result; 0 when the library
// cannot be loaded or has no client.
int InitVVHallHelper(const char* initText);
// Sends `length` bytes of `data` as a message of `type`. Returns 0.
int SendMsg(const char* data, int length, int type);
// Hands a ready record of `recordSize` bytes to the client, printing the
// client's result. Returns 0.
int SendMsgBuff(int recordSize, const char* record);
// These three return 0 before InitVVHallHelper and after CleanUp.
int IsConnected();
int Disconnect();
int RemoveEventHandler();
void CleanUp();
}
