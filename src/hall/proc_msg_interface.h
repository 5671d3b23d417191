// The interface of the hall's process-message library "VVGameProcMsgHelper":
// the client object the library creates and the event handler it calls. The
// order of the virtual functions is the order of the object's slots and is
// fixed; neither class has a virtual destructor, which would add slots. The
// launcher never deletes a client object.
#pragma once

#include <cstdint>

namespace varkoth {

class IClientProcMsgEventHandler {
  public:
    virtual void OnConnectSucc(std::int32_t connection) = 0;
    virtual void OnConnectFailed(std::int32_t connection, std::int32_t reason) = 0;
    virtual void OnConnectionDestroyed(std::int32_t connection) = 0;
    // `record` is a message record (hall_record.h), valid during the call.
    virtual void OnReceiveMsg(std::int32_t connection, std::int32_t size, const void* record) = 0;

  protected:
    ~IClientProcMsgEventHandler() = default;
};

class IClientProcMsgObject {
  public:
    virtual void Initialize() = 0;
    virtual int Connect(const char* initText) = 0;
    virtual int Disconnect() = 0;
    virtual int IsConnected() = 0;  // 0: not connected
    // 0: sent; any other value is the library's error code.
    virtual int SendMsg(int recordSize, const void* record) = 0;
    virtual void AddEventHandler(IClientProcMsgEventHandler* handler) = 0;
    virtual int RemoveEventHandler(IClientProcMsgEventHandler* handler) = 0;

  protected:
    ~IClientProcMsgObject() = default;
};

// The library's one export, looked up by this name.
inline constexpr const char* kCreateClientFunction = "CreateClientProcMsgObject";
using CreateClientProcMsgObjectFn = IClientProcMsgObject* (*)();

}  // namespace varkoth
