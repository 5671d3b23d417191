// VVGameProcMsgHelper.so: a substitute for the hall vendor's process-message
// library, with the same client interface, speaking to the hall simulator
// (or any hall end of hall_socket.h). Connect connects and returns 1 (0 on
// failure); events come from the connection's reader thread, except
// OnConnectFailed, which comes from Connect's caller. SendMsg returns 0 or an
// errno value (EINVAL for a malformed record, ENOTCONN without connection).
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "hall/proc_msg_interface.h"
#include "hall_socket.h"

namespace varkoth {
namespace {

constexpr std::int32_t kConnection = 1;

class SocketClient final : public IClientProcMsgObject {
  public:
    void Initialize() override {}

    int Connect(const char* initText) override {
        if (connected_)
            return 1;
        JoinFinishedReader();
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int error = ConnectSocket(fd);
        std::string text = initText != nullptr ? initText : "";
        auto hello = MakeHallRecord(hallwire::kHelloType, text.data(),
                                    std::min(text.size(), kMaxHallPayload));
        if (error == 0 && !hallwire::WriteAll(fd, hello->data(), hello->size()))
            error = errno != 0 ? errno : EIO;
        if (error != 0) {
            if (fd >= 0)
                ::close(fd);
            for (IClientProcMsgEventHandler* handler : Handlers())
                handler->OnConnectFailed(kConnection, error);
            return 0;
        }
        std::lock_guard lock(mutex_);
        fd_ = fd;
        connected_ = true;
        reader_ = std::thread(&SocketClient::ReadLoop, this, fd);
        return 1;
    }

    int Disconnect() override {
        std::thread reader;
        {
            std::lock_guard sending(sendMutex_);
            std::lock_guard lock(mutex_);
            if (fd_ < 0)
                return -1;
            ::shutdown(fd_, SHUT_RDWR);
            fd_ = -1;
            reader = std::move(reader_);
        }
        // The reader closes the socket when it sees the end.
        JoinReader(reader);
        return 0;
    }

    int IsConnected() override { return connected_ ? 1 : 0; }

    int SendMsg(int recordSize, const void* record) override {
        if (recordSize < 0 || !HallRecordIsWhole(record, static_cast<std::size_t>(recordSize)))
            return EINVAL;
        std::lock_guard sending(sendMutex_);
        int fd = -1;
        {
            std::lock_guard lock(mutex_);
            fd = fd_;
        }
        if (fd < 0 || !connected_)
            return ENOTCONN;
        if (!hallwire::WriteAll(fd, record, static_cast<std::size_t>(recordSize)))
            return errno != 0 ? errno : EIO;
        return 0;
    }

    void AddEventHandler(IClientProcMsgEventHandler* handler) override {
        std::lock_guard lock(mutex_);
        if (handler != nullptr &&
            std::find(handlers_.begin(), handlers_.end(), handler) == handlers_.end())
            handlers_.push_back(handler);
    }

    int RemoveEventHandler(IClientProcMsgEventHandler* handler) override {
        std::lock_guard lock(mutex_);
        auto it = std::find(handlers_.begin(), handlers_.end(), handler);
        if (it == handlers_.end())
            return 0;
        handlers_.erase(it);
        return 1;
    }

  private:
    static int ConnectSocket(int fd) {
        if (fd < 0)
            return errno;
        sockaddr_un address{};
        if (!hallwire::FillAddress(hallwire::SocketPath(), address))
            return ENAMETOOLONG;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            return errno;
        return hallwire::PeerIsSameUser(fd) ? 0 : EPERM;
    }

    std::vector<IClientProcMsgEventHandler*> Handlers() {
        std::lock_guard lock(mutex_);
        return handlers_;
    }

    void ReadLoop(int fd) {
        for (IClientProcMsgEventHandler* handler : Handlers())
            handler->OnConnectSucc(kConnection);
        while (auto record = hallwire::ReadRecord(fd)) {
            for (IClientProcMsgEventHandler* handler : Handlers())
                handler->OnReceiveMsg(kConnection, static_cast<std::int32_t>(record->size()),
                                      record->data());
        }
        {
            std::lock_guard sending(sendMutex_);
            std::lock_guard lock(mutex_);
            if (fd_ == fd)
                fd_ = -1;
            connected_ = false;
            ::close(fd);
        }
        for (IClientProcMsgEventHandler* handler : Handlers())
            handler->OnConnectionDestroyed(kConnection);
    }

    // A reader that ended because the hall went away is joined before a new
    // connection starts its own.
    void JoinFinishedReader() {
        std::thread reader;
        {
            std::lock_guard lock(mutex_);
            reader = std::move(reader_);
        }
        JoinReader(reader);
    }

    // Waits for the reader to end, unless this is the reader (a handler that
    // disconnects): it ends by itself after the handler returns.
    static void JoinReader(std::thread& reader) {
        if (!reader.joinable())
            return;
        if (reader.get_id() == std::this_thread::get_id())
            reader.detach();
        else
            reader.join();
    }

    std::mutex sendMutex_;  // one record at a time on the socket; taken before mutex_
    std::mutex mutex_;
    std::vector<IClientProcMsgEventHandler*> handlers_;  // guarded by mutex_
    int fd_ = -1;                                        // guarded by mutex_
    std::thread reader_;                                 // guarded by mutex_
    std::atomic<bool> connected_{false};
};

}  // namespace
}  // namespace varkoth

// The library's one export. The client object lives until the process ends.
extern "C" [[gnu::visibility("default")]] varkoth::IClientProcMsgObject*
CreateClientProcMsgObject() {
    return new varkoth::SocketClient();
}
