// The launcher's end of the hall link: the loaded message library, the client
// object it created and the event handlers given to it. The seven exported C
// functions (hall_exports.h) are thin calls on one HallLink.
//
// Why one process-wide link: the hall calls the exports by name, and C
// exports carry no context argument, so they reach their state through
// ProcessHallLink() - the only process state outside the Launcher. It is
// created on first use from the environment's settings, raises the desktop's
// windows the program registers (RegisterProcessGameWindows), and is never
// destroyed: the library may call its handlers until the process ends.
//
// Threads: any thread may call. Client objects, handlers and library modules
// are never released, so a call racing with CleanUp or a second Init uses
// the old client safely; callers should still not set up or clean up while
// sending, as the hall client always promised.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "hall/hall_setup.h"
#include "hall/proc_event_handler.h"
#include "hall/proc_msg_interface.h"

namespace varkoth {

class HallLink {
  public:
    explicit HallLink(HallSetup setup) : setup_(std::move(setup)) {}
    HallLink(const HallLink&) = delete;
    HallLink& operator=(const HallLink&) = delete;

    // Loads the library, creates the client, registers a new handler and
    // connects. Connect's result, or 0 when the library or client is missing.
    int Init(const char* initText);
    // Sends one message record; nothing without a link or data, and nothing
    // for a payload over 65536 bytes or below zero.
    void SendMsg(const char* data, int length, int type);
    // Hands a ready record to the client unchanged and prints its result;
    // nothing for a record whose header does not match its size.
    void SendMsgBuff(int recordSize, const char* record);
    // Without a link these return 0 and do nothing.
    int IsConnected();
    int Disconnect();
    int RemoveEventHandler();
    // Forgets the client; it is neither released nor the library unloaded.
    void CleanUp();

  private:
    IClientProcMsgObject* LoadClient();

    HallSetup setup_;
    std::mutex mutex_;
    std::vector<void*> modules_;                                // guarded by mutex_
    std::vector<std::unique_ptr<CProcEventHandler>> handlers_;  // guarded by mutex_
    std::atomic<IClientProcMsgObject*> client_{nullptr};
    std::atomic<CProcEventHandler*> handler_{nullptr};
};

// The link the exported functions use.
HallLink& ProcessHallLink();
// The desktop's windows that link raises (the program's X11 backend, which
// must outlive every call); none are found before it is registered.
void RegisterProcessGameWindows(GameWindows& windows);

}  // namespace varkoth
