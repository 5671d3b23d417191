/*
 * Keeps the launcher's side of the hall link. Init loads the library through LoadClient, creates
 * the client, registers a fresh handler and connects. The other methods read the atomic client
 * pointer once and act on that copy, so CleanUp only stops later calls. Modules and handlers sit
 * in mutex-guarded lists that are never emptied, and window access forwards to whatever
 * RegisterProcessGameWindows set.
 */
#include "hall/hall_link.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>

#include "core/settings.h"
#include "hall/hall_record.h"
#include "hall/patcher_info_log.h"

namespace varkoth {

namespace {

void Print(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

// dlopen searches the library path for a bare name; the places are files
// relative to the current folder.
std::string LoadablePath(const std::string& place) {
    return place.find('/') == std::string::npos ? "./" + place : place;
}

}  // namespace

IClientProcMsgObject* HallLink::LoadClient() {
    void* module = nullptr;
    for (const std::string& place : setup_.libraryPlaces) {
        std::error_code ec;
        if (!std::filesystem::exists(place, ec))
            continue;
        module = ::dlopen(LoadablePath(place).c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr)
            std::fprintf(stderr, "%s\n", ::dlerror());
        // Only the first existing place is tried. If dlopen refuses it, the later places are not
        // attempted and loading fails.
        break;
    }
    if (module == nullptr) {
        Print("Load library failed!\n");
        return nullptr;
    }
    {
        std::lock_guard lock(mutex_);
        // Kept and never closed, so the client's code stays mapped.
        modules_.push_back(module);
    }
    Print("Load library successed!\n");
    auto create =
        reinterpret_cast<CreateClientProcMsgObjectFn>(::dlsym(module, kCreateClientFunction));
    if (create == nullptr) {
        Print("Get Create Client Object Function failed!\n");
        return nullptr;
    }
    Print("Get Create Client Object Function Success!\n");
    IClientProcMsgObject* client = create();
    Print(client != nullptr ? "Create Client Object Function Success!\n"
                            : "Create Client Object Function failed!\n");
    return client;
}

int HallLink::Init(const char* initText) {
    IClientProcMsgObject* client = LoadClient();
    if (client == nullptr) {
        AppendPatcherInfo(setup_.setupLog, "LoadLibFailed");
        return 0;
    }
    client_ = client;
    client->Initialize();
    CProcEventHandler* handler = nullptr;
    {
        std::lock_guard lock(mutex_);
        // Each Init adds a new handler instead of reusing one, because an earlier client may still
        // hold the old handler.
        handlers_.push_back(std::make_unique<CProcEventHandler>(setup_));
        handler = handlers_.back().get();
    }
    handler_ = handler;
    client->AddEventHandler(handler);
    // A null initText connects with an empty text. The text and Connect's result are both logged
    // to the setup log.
    std::string text = initText != nullptr ? initText : "";
    AppendPatcherInfo(setup_.setupLog, text);
    int result = client->Connect(text.c_str());
    AppendPatcherInfo(setup_.setupLog, std::to_string(result));
    return result;
}

void HallLink::SendMsg(const char* data, int length, int type) {
    IClientProcMsgObject* client = client_;
    if (client == nullptr || data == nullptr)
        return;
    std::optional<std::vector<unsigned char>> record;
    // A negative length leaves record empty, so it is refused with the same message as one over
    // 65536 bytes, e.g. "Payload length:-1".
    if (length >= 0)
        record = MakeHallRecord(type, data, static_cast<std::size_t>(length));
    if (!record) {
        std::string refused = "Send Msg Failed! Payload length:" + std::to_string(length);
        AppendPatcherInfo(setup_.sendLog, refused);
        Print((refused + "\n").c_str());
        return;
    }
    // Checked after the record is built, so a payload that is too long is logged to the send log
    // even when no connection exists.
    if (client->IsConnected() == 0) {
        AppendPatcherInfo(setup_.setupLog, "Send Msg Failed! Not connected");
        return;
    }
    int result = client->SendMsg(static_cast<int>(record->size()), record->data());
    if (result == 0) {
        AppendPatcherInfo(setup_.sendLog, "Send Msg Success!");
        Print("Send Msg Success!\n");
        return;
    }
    AppendPatcherInfo(setup_.sendLog, "Send Msg Failed! Error Code:" + std::to_string(result));
    // The code is printed unsigned, so -1 shows as 4294967295, while the log line keeps it signed.
    std::printf("Send Msg Failed! Error Code:%u\n", static_cast<unsigned>(result));
    std::fflush(stdout);
}

void HallLink::SendMsgBuff(int recordSize, const char* record) {
    IClientProcMsgObject* client = client_;
    // A record whose header does not announce its size is refused, so the
    // library never reads past what the caller handed over.
    if (client == nullptr || recordSize < 0 ||
        !HallRecordIsWhole(record, static_cast<std::size_t>(recordSize)))
        return;
    // The result is printed as a bare number with no newline.
    std::printf("%d", client->SendMsg(recordSize, record));
    std::fflush(stdout);
}

int HallLink::IsConnected() {
    IClientProcMsgObject* client = client_;
    return client != nullptr ? client->IsConnected() : 0;
}

int HallLink::Disconnect() {
    IClientProcMsgObject* client = client_;
    return client != nullptr ? client->Disconnect() : 0;
}

int HallLink::RemoveEventHandler() {
    IClientProcMsgObject* client = client_;
    CProcEventHandler* handler = handler_;
    return client != nullptr && handler != nullptr ? client->RemoveEventHandler(handler) : 0;
}

void HallLink::CleanUp() {
    // handler_ stays set, but RemoveEventHandler still returns 0 afterwards because it also needs
    // a client.
    client_ = nullptr;
}

namespace {

// The desktop's windows the process-wide link raises: the ones the program
// registers once it runs (the hall may link before it does); until then, as
// on a machine without a desktop.
class RegisteredGameWindows final : public GameWindows {
  public:
    // Each call loads the target once and uses either the old or the new backend. Before
    // registration, List is empty and Activate and Raise return -1.
    std::vector<TopLevelWindow> List() override {
        GameWindows* windows = target.load();
        return windows != nullptr ? windows->List() : std::vector<TopLevelWindow>{};
    }
    int Activate(WindowId id) override {
        GameWindows* windows = target.load();
        return windows != nullptr ? windows->Activate(id) : -1;
    }
    int Raise(WindowId id) override {
        GameWindows* windows = target.load();
        return windows != nullptr ? windows->Raise(id) : -1;
    }
    std::atomic<GameWindows*> target{nullptr};
};

RegisteredGameWindows& ProcessGameWindows() {
    // Allocated and never deleted, so the link may use it until the process exits.
    static auto* windows = new RegisteredGameWindows();
    return *windows;
}

}  // namespace

void RegisterProcessGameWindows(GameWindows& windows) {
    ProcessGameWindows().target = &windows;
}

HallLink& ProcessHallLink() {
    // Built on the first call, which the language makes thread-safe. The settings are read from
    // the environment at that moment.
    static HallLink* link = new HallLink(
        HallSetupFor(LauncherContext(Settings::FromEnvironment()), ProcessGameWindows()));
    return *link;
}

}  // namespace varkoth
