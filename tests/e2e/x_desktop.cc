#include "x_desktop.h"

#include <sstream>
#include <thread>
#include <vector>

#include "child_process.h"

namespace varkoth::e2e {

namespace {

// xdotool waits without limit in some situations; every call is bounded.
CommandResult Xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), {"timeout", "10", "xdotool"});
    return RunCommand(args);
}

std::optional<WindowBox> Geometry(const std::string& id) {
    CommandResult r = Xdotool({"getwindowgeometry", "--shell", id});
    if (r.exitCode != 0) {
        return std::nullopt;
    }
    WindowBox box;
    box.id = id;
    std::istringstream lines(r.output);
    std::string line;
    while (std::getline(lines, line)) {
        auto eq = line.find('=');
        if (eq == std::string::npos) {
            continue;
        }
        std::string key = line.substr(0, eq);
        int value = std::atoi(line.c_str() + eq + 1);
        if (key == "X") {
            box.x = value;
        } else if (key == "Y") {
            box.y = value;
        } else if (key == "WIDTH") {
            box.width = value;
        } else if (key == "HEIGHT") {
            box.height = value;
        }
    }
    return box;
}

std::vector<std::string> SearchVisible(const std::string& titlePattern) {
    CommandResult r = Xdotool({"search", "--onlyvisible", "--name", titlePattern});
    std::vector<std::string> ids;
    std::istringstream lines(r.output);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty()) {
            ids.push_back(line);
        }
    }
    return ids;
}

}  // namespace

std::optional<WindowBox> WaitForWindow(const std::string& titlePattern,
                                       std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
        for (const auto& id : SearchVisible(titlePattern)) {
            auto box = Geometry(id);
            if (box && box->width > 1 && box->height > 1) {
                return box;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
}

bool WindowGone(const WindowBox& window) {
    // Not a search by title: a search walks every window, and one destroyed
    // during the walk ends it with an X error and no output, which looked
    // like a box that had gone.
    CommandResult r = RunCommand({"timeout", "10", "xwininfo", "-id", window.id});
    if (r.exitCode == 1)  // "No such window"
        return true;
    return r.exitCode == 0 && r.output.find("Map State: IsViewable") == std::string::npos;
}

bool ClickAt(int x, int y) {
    return Xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1"})
               .exitCode == 0;
}

bool PressReturnIn(const WindowBox& window) {
    Xdotool({"windowactivate", "--sync", window.id});
    // The key goes to whichever window is active: never to another one,
    // where Return could press a button of the page.
    CommandResult active = Xdotool({"getactivewindow"});
    if (active.exitCode != 0 || active.output.substr(0, active.output.find('\n')) != window.id)
        return false;
    return Xdotool({"key", "--clearmodifiers", "Return"}).exitCode == 0;
}

bool SaveScreenshot(const std::string& path) {
    return RunCommand({"import", "-window", "root", path}).exitCode == 0;
}

}  // namespace varkoth::e2e
