/*
 * Reads a display's top-level windows through Xlib and drives input by running xdotool. Window
 * facts come from the window manager's root and window properties, such as the client list, each
 * client's title, its process id and its state. One Display connection, opened in the constructor
 * and closed in the destructor, serves every query; many queries call XSync first, so that earlier
 * requests and their errors are processed before properties are read. The Wait methods give
 * WaitUntil a condition built from these queries and keep the window found in a captured variable.
 * An error handler that returns zero makes a window that has gone read as empty, zero or not
 * viewable.
 */
#include "support/x_session.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <regex>
#include <sstream>

#include "support/child_process.h"
#include "support/wait_until.h"

namespace varkoth::test {

namespace {

// xdotool waits without limit in some situations; every call is bounded.
bool Xdotool(std::vector<std::string> args) {
    // Prepends coreutils' timeout, which kills xdotool after 10 seconds; a killed run exits
    // non-zero and so reads as failure here.
    args.insert(args.begin(), {"timeout", "10", "xdotool"});
    return RunCommand(args).exitCode == 0;
}

// Splits on any run of whitespace, as stream extraction does, so leading, trailing or repeated
// blanks give no empty words: "ctrl+a  Return " gives two words.
std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

// Reads a whole property of the expected type and widens each item to T. The length 1 << 20 is
// counted in 32-bit units, so up to 4 MiB comes back in one request. Xlib hands format-32 data to
// the client as an array of C long, whatever the server's word size, which is why it is walked as
// unsigned long; format-8 data is one byte per item. Any other format, a missing property, a type
// mismatch or an error leaves the vector empty.
template <typename T>
std::vector<T> Property(Display* d, ::Window w, const char* name, Atom type) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<T> values;
    if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 1 << 20, False, type, &actual,
                           &format, &count, &after, &data) == Success &&
        data != nullptr) {
        if (format == 32) {
            auto* longs = reinterpret_cast<unsigned long*>(data);
            for (unsigned long i = 0; i < count; ++i)
                values.push_back(static_cast<T>(longs[i]));
        } else if (format == 8) {
            for (unsigned long i = 0; i < count; ++i)
                values.push_back(static_cast<T>(data[i]));
        }
        // Xlib allocated the buffer it returned, so it is released with XFree; this is reached
        // only when data is non-null.
        XFree(data);
    }
    return values;
}

}  // namespace

// XOpenDisplay(nullptr) uses the DISPLAY environment variable; when it fails, display_ is null and
// ok() reports false, so ok() is to be checked before any other call. The error handler is
// process-wide and covers every Display in the program.
XSession::XSession() : display_(XOpenDisplay(nullptr)) {
    // A window that went away between two questions is no reason to end the
    // test program (Xlib's default handler exits).
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
}

XSession::~XSession() {
    if (display_ != nullptr)
        XCloseDisplay(display_);
}

// XSync first, so the property reads see the server's current state. Only the first _NET_WM_PID
// value is compared, and a client without that property is skipped, so windows of programs that do
// not set it never appear here.
std::vector<::Window> XSession::ClientsOf(pid_t pid) const {
    XSync(display_, False);
    std::vector<::Window> mine;
    for (auto w :
         Property<::Window>(display_, DefaultRootWindow(display_), "_NET_CLIENT_LIST", XA_WINDOW)) {
        auto pids = Property<long>(display_, w, "_NET_WM_PID", XA_CARDINAL);
        if (!pids.empty() && pids[0] == pid)
            mine.push_back(w);
    }
    return mine;
}

// Only _NET_WM_NAME is read, as UTF8_STRING bytes, so a window that sets only the older WM_NAME
// has an empty title here.
std::string XSession::Title(::Window w) const {
    auto bytes =
        Property<char>(display_, w, "_NET_WM_NAME", XInternAtom(display_, "UTF8_STRING", False));
    return {bytes.begin(), bytes.end()};
}

// XGetTransientForHint returns nonzero only when WM_TRANSIENT_FOR is set; a hint that names None
// still counts as not transient.
bool XSession::IsTransient(::Window w) const {
    ::Window owner = None;
    return XGetTransientForHint(display_, w, &owner) != 0 && owner != None;
}

// WM_STATE's property type is the WM_STATE atom itself, so the same atom serves as the type; the
// first item is the state.
bool XSession::IsIconic(::Window w) const {
    Atom wmState = XInternAtom(display_, "WM_STATE", False);
    auto state = Property<long>(display_, w, "WM_STATE", wmState);
    return !state.empty() && state[0] == IconicState;
}

bool XSession::HasIcon(::Window w) const {
    // _NET_WM_ICON holds a width, a height and then the pixels of each image, so more than two
    // items means at least one pixel follows the first size pair.
    return Property<long>(display_, w, "_NET_WM_ICON", XA_CARDINAL).size() > 2;
}

// IsViewable needs the window and all its ancestors to be mapped; a failed XGetWindowAttributes
// (the window is gone) reads as not viewable.
bool XSession::Viewable(::Window w) const {
    XWindowAttributes attributes;
    return XGetWindowAttributes(display_, w, &attributes) != 0 &&
           attributes.map_state == IsViewable;
}

::Window XSession::WaitForWindow(pid_t pid, const std::string& title, bool transient,
                                 std::chrono::seconds limit) const {
    ::Window found = 0;
    // The result of WaitUntil is not used: found stays 0 when the limit passes. All three tests
    // must hold on the same poll, so a window that is listed but not yet mapped is tried again on
    // the next poll.
    WaitUntil(
        [&] {
            for (::Window w : ClientsOf(pid))
                if (Title(w) == title && IsTransient(w) == transient && Viewable(w)) {
                    found = w;
                    return true;
                }
            return false;
        },
        limit);
    return found;
}

bool XSession::WaitForPopUpMenu(std::chrono::seconds limit) const {
    Atom menuType = XInternAtom(display_, "_NET_WM_WINDOW_TYPE_POPUP_MENU", False);
    return WaitUntil(
        [&] {
            // Walks the root's direct children rather than _NET_CLIENT_LIST, so windows the window
            // manager does not manage, such as override-redirect pop-ups, are found too. Only the
            // first _NET_WM_WINDOW_TYPE entry is compared, and the loop stops at the first shown
            // menu.
            XSync(display_, False);
            ::Window root = 0, parent = 0, *children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children,
                            &count))
                return false;
            bool shown = false;
            for (unsigned i = 0; i < count && !shown; ++i) {
                auto types = Property<Atom>(display_, children[i], "_NET_WM_WINDOW_TYPE", XA_ATOM);
                shown = !types.empty() && types[0] == menuType && Viewable(children[i]);
            }
            // The children array is freed on every path once XQueryTree has succeeded, including
            // when a menu was found early.
            if (children != nullptr)
                XFree(children);
            return shown;
        },
        limit);
}

bool XSession::WaitUntilGone(pid_t pid, ::Window w, std::chrono::seconds limit) const {
    return WaitUntil(
        [&] {
            // Succeeds once w has left the process's client list, or is still listed but not
            // viewable; the process's other windows do not matter.
            for (::Window c : ClientsOf(pid))
                if (c == w && Viewable(c))
                    return false;
            return true;
        },
        limit);
}

::Window XSession::WaitForTitle(const std::string& pattern, std::chrono::milliseconds limit) const {
    // std::regex_match needs the whole title to match, so "Ashfall" does not match "Ashfall -
    // Settings". An invalid pattern throws std::regex_error here. The condition is polled every
    // 200 ms.
    const std::regex title(pattern);
    ::Window found = 0;
    WaitUntil(
        [&] {
            XSync(display_, False);
            for (::Window w : Property<::Window>(display_, DefaultRootWindow(display_),
                                                 "_NET_CLIENT_LIST", XA_WINDOW)) {
                ScreenPoint size = Size(w);
                // Width and height must both exceed 1 pixel, so windows of 1x1 or less are passed
                // over, as are gone windows, whose Size reads as 0x0.
                if (std::regex_match(Title(w), title) && Viewable(w) && size.x > 1 && size.y > 1) {
                    found = w;
                    return true;
                }
            }
            return false;
        },
        limit, std::chrono::milliseconds(200));
    return found;
}

// Covers both a destroyed window, whose attributes cannot be read, and one that is unmapped or has
// an unmapped ancestor.
bool XSession::Gone(::Window w) const {
    XSync(display_, False);
    return !Viewable(w);
}

// An EWMH window manager sets _NET_SUPPORTING_WM_CHECK on the root; an empty read means none runs,
// or one that does not set it.
bool XSession::Managed() const {
    return !Property<::Window>(display_, DefaultRootWindow(display_), "_NET_SUPPORTING_WM_CHECK",
                               XA_WINDOW)
                .empty();
}

::Window XSession::Active() const {
    XSync(display_, False);
    auto active =
        Property<::Window>(display_, DefaultRootWindow(display_), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    // A missing _NET_ACTIVE_WINDOW gives 0, as does a stored None.
    return active.empty() ? 0 : active[0];
}

// The text reads, for example, "window manager up; [Main pid 42 shown] [ pid ? hidden]": one
// bracket per client, with "?" where no pid is set.
std::string XSession::Describe() const {
    XSync(display_, False);
    auto clients =
        Property<::Window>(display_, DefaultRootWindow(display_), "_NET_CLIENT_LIST", XA_WINDOW);
    std::string text = Managed() ? "window manager up;" : "no window manager;";
    for (::Window w : clients) {
        auto pids = Property<long>(display_, w, "_NET_WM_PID", XA_CARDINAL);
        text += " [" + Title(w) + " pid " + (pids.empty() ? "?" : std::to_string(pids[0])) +
                (Viewable(w) ? " shown]" : " hidden]");
    }
    return text;
}

// Translates the window's own (0,0) into root coordinates, so the result is where its client area
// starts, inside any frame the window manager draws; when the call fails, x and y stay 0.
ScreenPoint XSession::Origin(::Window w) const {
    XSync(display_, False);
    int x = 0, y = 0;
    ::Window child = None;
    XTranslateCoordinates(display_, w, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
    return {x, y};
}

ScreenPoint XSession::Size(::Window w) const {
    // Value-initialised, so a failed call (window gone) reads as 0x0.
    XWindowAttributes attributes{};
    XGetWindowAttributes(display_, w, &attributes);
    return {attributes.width, attributes.height};
}

// Reads one row of the root window, so it sees whatever is on top at those points. The colour
// split takes red from bits 16–23, green from 8–15 and blue from 0–7: 0x336699 gives {0x33, 0x66,
// 0x99}. A failed XGetImage, such as for a row that runs off the screen, gives an empty row.
std::vector<Pixel> XSession::Pixels(int x, int y, int width) const {
    XSync(display_, False);
    std::vector<Pixel> row;
    XImage* image = XGetImage(display_, DefaultRootWindow(display_), x, y,
                              static_cast<unsigned>(width), 1, AllPlanes, ZPixmap);
    if (image == nullptr)
        return row;
    for (int i = 0; i < width; ++i) {
        unsigned long p = XGetPixel(image, i, 0);
        row.push_back({static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF),
                       static_cast<int>(p & 0xFF)});
    }
    XDestroyImage(image);
    return row;
}

bool XSession::SaveScreen(const std::string& file) const {
    XSync(display_, False);
    // Runs ImageMagick's import on the root window; the file name's extension picks the image
    // format.
    return RunCommand({"import", "-window", "root", file}).exitCode == 0;
}

// Sent to the root with the redirect and notify masks, the EWMH way for the window manager to
// receive a client message about another window. XFlush pushes the request out at once, since
// nothing here waits for a reply.
void XSession::RequestClose(::Window w) const {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = w;
    event.xclient.message_type = XInternAtom(display_, "_NET_CLOSE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = 2;  // a pager or taskbar asks
    XSendEvent(display_, DefaultRootWindow(display_), False,
               SubstructureNotifyMask | SubstructureRedirectMask, &event);
    XFlush(display_);
}

// The result of windowactivate is not relied on; reading _NET_ACTIVE_WINDOW afterwards is the
// check, so a refused activation presses nothing.
bool XSession::PressReturnIn(::Window w) const {
    Xdotool({"windowactivate", "--sync", std::to_string(w)});
    if (Active() != w)
        return false;
    return Xdotool({"key", "--clearmodifiers", "Return"});
}

// --sync makes xdotool wait until the pointer has arrived before it clicks.
bool Click(ScreenPoint at, int button) {
    return Xdotool({"mousemove", "--sync", std::to_string(at.x), std::to_string(at.y), "click",
                    std::to_string(button)});
}

// Unlike PressReturnIn, the activation is not checked, so if it fails the keys go to whatever has
// the keyboard.
void PressKeys(::Window target, const std::string& keys) {
    Xdotool({"windowactivate", "--sync", std::to_string(target)});
    TypeKeys(keys);
}

// Each word becomes one argument to xdotool key, which presses the keys in order; an empty string
// runs xdotool key with no keys.
void TypeKeys(const std::string& keys) {
    std::vector<std::string> args = {"key"};
    for (std::string& key : Words(keys))
        args.push_back(std::move(key));
    Xdotool(args);
}

// From (0,0) to (100,40): press at (0,0), then move to (25,10), (50,20), (75,30) and (100,40) with
// 0.1 s after each, then release after 0.2 s. At i = 4 the step lands exactly on to. The whole
// drag is one xdotool run, so the 10 s bound covers all of it.
void Drag(ScreenPoint from, ScreenPoint to) {
    // Small steps, as a hand moves, so the window manager follows the pointer.
    std::vector<std::string> args = {
        "mousemove", "--sync", std::to_string(from.x), std::to_string(from.y), "mousedown", "1",
        "sleep",     "0.2"};
    for (int i = 1; i <= 4; ++i)
        for (std::string word :
             {std::string("mousemove"), std::to_string(from.x + (to.x - from.x) * i / 4),
              std::to_string(from.y + (to.y - from.y) * i / 4), std::string("sleep"),
              std::string("0.1")})
            args.push_back(word);
    for (const char* word : {"mouseup", "1", "sleep", "0.2"})
        args.emplace_back(word);
    Xdotool(args);
}

}  // namespace varkoth::test
