/*
 * Lists, activates and raises top-level windows over a short-lived Xlib connection per call.
 * Connection opens the display and registers it in a shared error map. A single process-wide error
 * handler records each error against its display, so that after an XSync, SyncAndTakeError can
 * tell whether the requests since the last check failed. List reads the window manager's client
 * list and each window's class and title, and it skips windows whose reads raised an error.
 * Activate and Raise return 0 on success, -1 when no display opens, or the X error code.
 */
#include "backends/x11/x11_game_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <map>
#include <mutex>

namespace varkoth {

namespace {

// Error handling is process-wide in Xlib: one handler, installed once, that
// records errors of the connections opened here and passes the others on.
std::mutex errorsMutex;
// Holds the last error code per open connection; a display missing from the map belongs to someone
// else.
std::map<Display*, int> errorsByDisplay;  // guarded by errorsMutex
std::atomic<XErrorHandler> previousHandler{nullptr};

// Xlib ignores the handler's return value. Errors on other displays go to the handler that was
// installed before, or are dropped when there was none.
int RecordError(Display* display, XErrorEvent* event) {
    {
        std::lock_guard lock(errorsMutex);
        auto it = errorsByDisplay.find(display);
        if (it != errorsByDisplay.end()) {
            it->second = event->error_code;
            return 0;
        }
    }
    XErrorHandler previous = previousHandler.load();
    return previous != nullptr ? previous(display, event) : 0;
}

class Connection {
  public:
    explicit Connection(const std::string& name) {
        static std::once_flag installed;
        // Installed once per process, and the earlier handler is kept for chaining.
        std::call_once(installed, [] { previousHandler = XSetErrorHandler(RecordError); });
        // An empty name passes null, so Xlib uses the DISPLAY environment variable.
        display_ = XOpenDisplay(name.empty() ? nullptr : name.c_str());
        if (display_ != nullptr) {
            std::lock_guard lock(errorsMutex);
            // Registering with 0 lets RecordError claim this display's errors from the first
            // request on.
            errorsByDisplay[display_] = 0;
        }
    }
    ~Connection() {
        if (display_ == nullptr)
            return;
        XCloseDisplay(display_);
        std::lock_guard lock(errorsMutex);
        errorsByDisplay.erase(display_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    Display* display() const { return display_; }
    ::Window root() const { return DefaultRootWindow(display_); }
    Atom atom(const char* name) const { return XInternAtom(display_, name, False); }

    // Waits for the server to process every request, then returns (and
    // clears) the last error it reported.
    int SyncAndTakeError() {
        // X errors arrive asynchronously; syncing makes every one of them reach RecordError before
        // the code is read.
        XSync(display_, False);
        std::lock_guard lock(errorsMutex);
        int code = errorsByDisplay[display_];
        errorsByDisplay[display_] = 0;
        return code;
    }

    // A whole property as bytes (format 8) or longs (format 32).
    template <typename T>
    std::vector<T> Property(::Window window, Atom name, Atom type) {
        Atom actualType = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long remaining = 0;
        unsigned char* data = nullptr;
        std::vector<T> values;
        // Reads up to 1<<16 32-bit units in one request. A mismatched type or format gives an
        // empty vector. With format 32, Xlib hands back C longs, which is why T is unsigned long
        // there; for example, a client list of three windows gives three values.
        if (XGetWindowProperty(display_, window, name, 0, 1 << 16, False, type, &actualType,
                               &format, &count, &remaining, &data) == Success &&
            data != nullptr && actualType == type && format == (sizeof(T) == 1 ? 8 : 32)) {
            const T* first = reinterpret_cast<const T*>(data);
            values.assign(first, first + count);
        }
        if (data != nullptr)
            XFree(data);
        return values;
    }

  private:
    Display* display_ = nullptr;
};

// Prefers the UTF-8 _NET_WM_NAME and falls back to WM_NAME of type STRING when it is empty or
// absent.
std::string Title(Connection& x, ::Window window) {
    std::vector<char> utf8 =
        x.Property<char>(window, x.atom("_NET_WM_NAME"), x.atom("UTF8_STRING"));
    if (!utf8.empty())
        return std::string(utf8.begin(), utf8.end());
    std::vector<char> latin = x.Property<char>(window, XA_WM_NAME, XA_STRING);
    return std::string(latin.begin(), latin.end());
}

}  // namespace

std::vector<TopLevelWindow> X11GameWindows::List() {
    Connection x(displayName_);
    std::vector<TopLevelWindow> windows;
    if (x.display() == nullptr)
        return windows;
    // Without a window manager that sets _NET_CLIENT_LIST, this list is empty and so is the
    // result.
    for (unsigned long id :
         x.Property<unsigned long>(x.root(), x.atom("_NET_CLIENT_LIST"), XA_WINDOW)) {
        TopLevelWindow window;
        window.id = id;
        XClassHint hint{};
        // A nonzero return means the hint was filled; both strings are Xlib-allocated and freed
        // with XFree.
        if (XGetClassHint(x.display(), id, &hint) != 0) {
            window.instance = hint.res_name != nullptr ? hint.res_name : "";
            window.windowClass = hint.res_class != nullptr ? hint.res_class : "";
            XFree(hint.res_name);
            XFree(hint.res_class);
        }
        window.title = Title(x, id);
        // A window that vanished while it was read is left out.
        if (x.SyncAndTakeError() == 0)
            windows.push_back(std::move(window));
    }
    return windows;
}

int X11GameWindows::Activate(WindowId id) {
    Connection x(displayName_);
    if (x.display() == nullptr)
        return -1;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.send_event = True;
    event.xclient.display = x.display();
    event.xclient.window = id;
    event.xclient.message_type = x.atom("_NET_ACTIVE_WINDOW");
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;  // source: a pager, which window managers always obey
    event.xclient.data.l[1] = CurrentTime;
    event.xclient.data.l[2] = 0;
    // A client message to the root with both substructure masks is how window-manager requests are
    // made. XSendEvent returns 0 only when the event could not be converted.
    if (XSendEvent(x.display(), x.root(), False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &event) == 0)
        return -1;
    // 0 here means only that the server raised no error; whether the window manager acts on the
    // request is not checked.
    return x.SyncAndTakeError();
}

int X11GameWindows::Raise(WindowId id) {
    Connection x(displayName_);
    if (x.display() == nullptr)
        return -1;
    // Goes straight to the server; under a window manager that redirects the root's substructure,
    // the raise becomes a request that the manager may or may not honour.
    XRaiseWindow(x.display(), id);
    return x.SyncAndTakeError();
}

}  // namespace varkoth
