// Test doubles of the platform interfaces, for tests that run without a
// display: a settable clock, a UI funnel that runs calls inline and ticks
// timers on demand, and recording window, page, dialogs, shell and process
// table. Exit throws ExitCalled so a test can see the launcher end.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace varkoth::test {

class FakeClock final : public Clock {
  public:
    std::int64_t Now() const override {
        std::lock_guard lock(mutex_);
        return now_;
    }
    LocalTime Local() const override {
        std::lock_guard lock(mutex_);
        return local_;
    }
    void Set(std::int64_t now, LocalTime local = {2026, 12, 12, 9, 30, 15}) {
        std::lock_guard lock(mutex_);
        now_ = now;
        local_ = local;
    }
    void Advance(std::int64_t seconds) {
        std::lock_guard lock(mutex_);
        now_ += seconds;
    }

  private:
    mutable std::mutex mutex_;
    std::int64_t now_ = 1'800'000'000;
    LocalTime local_{2026, 12, 12, 9, 30, 15};
};

// Runs Invoke inline on the calling thread, serialised by one lock so calls
// from two threads never overlap (as on a real UI thread).
class InlineUi final : public UiDispatch {
  public:
    void Invoke(const std::function<void()>& call) override {
        std::lock_guard lock(mutex_);
        std::deque<std::function<void()>> held;
        held.swap(held_);
        for (auto& posted : held)
            posted();
        call();
    }
    void Post(std::function<void()> call) override {
        std::lock_guard lock(mutex_);
        ++posts;
        if (holdPosts) {
            held_.push_back(std::move(call));
            return;
        }
        call();
    }
    // While set, posted calls wait as for a busy UI thread; the next Invoke
    // runs them first, in order.
    bool holdPosts = false;
    int posts = 0;
    void StartTimer(int id, int, std::function<void()> tick) override {
        std::lock_guard lock(timersMutex_);
        timers_[id] = std::move(tick);
    }
    void StopTimer(int id) override {
        std::lock_guard lock(timersMutex_);
        timers_.erase(id);
    }
    bool HasTimer(int id) const {
        std::lock_guard lock(timersMutex_);
        return timers_.count(id) != 0;
    }
    // Runs one tick of the timer, as the UI thread's timer would.
    bool Tick(int id) {
        std::function<void()> tick;
        {
            std::lock_guard lock(timersMutex_);
            auto it = timers_.find(id);
            if (it == timers_.end())
                return false;
            tick = it->second;
        }
        Invoke(tick);
        return true;
    }

  private:
    std::recursive_mutex mutex_;
    std::deque<std::function<void()>> held_;  // guarded by mutex_
    mutable std::mutex timersMutex_;
    std::map<int, std::function<void()>> timers_;
};

class FakeWindow final : public Window {
  public:
    void Show() override {
        visible = true;
        ++shows;
    }
    void Hide() override {
        visible = false;
        ++hides;
    }
    void Minimise() override { ++minimises; }
    Point Position() const override { return position; }
    void MoveTo(Point p) override {
        position = p;
        moves.push_back(p);
    }
    bool visible = false;
    int shows = 0, hides = 0, minimises = 0;
    Point position{100, 50};
    std::vector<Point> moves;
};

class FakePage final : public Page {
  public:
    struct Call {
        std::string function;
        std::vector<std::string> args;
    };
    void Navigate(const std::string& address) override {
        std::lock_guard lock(mutex);
        navigations.push_back(address);
    }
    bool CallScript(const std::string& function, const std::vector<std::string>& args) override {
        std::lock_guard lock(mutex);
        calls.push_back({function, args});
        return true;
    }
    void SetAlertCaption(const std::string& caption) override { alertCaption = caption; }
    std::vector<std::string> ScriptArgs(const std::string& function) {
        std::lock_guard lock(mutex);
        std::vector<std::string> out;
        for (const auto& c : calls)
            if (c.function == function && !c.args.empty())
                out.push_back(c.args[0]);
        return out;
    }
    std::mutex mutex;
    std::vector<std::string> navigations;
    std::vector<Call> calls;
    std::string alertCaption;
};

// Answers questions from a script of answers (Cancel when it runs out) and
// records every box shown.
class FakeDialogs final : public Dialogs {
  public:
    struct Shown {
        std::string text, caption;
        bool question;
    };
    Answer AskOkCancel(const std::string& text, const std::string& caption) override {
        std::lock_guard lock(mutex);
        shown.push_back({text, caption, true});
        if (answers.empty())
            return Answer::Cancel;
        Answer a = answers.front();
        answers.pop_front();
        if (onAsk)
            onAsk(text);
        return a;
    }
    void Tell(const std::string& text, const std::string& caption) override {
        std::lock_guard lock(mutex);
        shown.push_back({text, caption, false});
    }
    std::mutex mutex;
    std::deque<Answer> answers;
    std::vector<Shown> shown;
    std::function<void(const std::string&)> onAsk;
};

class FakeShell final : public DesktopShell {
  public:
    bool OpenUri(const std::string& uri) override {
        std::lock_guard lock(mutex);
        opened.push_back(uri);
        return true;
    }
    std::mutex mutex;
    std::vector<std::string> opened;
};

struct ExitCalled : std::runtime_error {
    explicit ExitCalled(int c) : std::runtime_error("launcher exit"), code(c) {}
    int code;
};

class FakeProcesses final : public Processes {
  public:
    struct Spawned {
        std::vector<std::string> argv;
        std::string cwd;
        bool detached;
    };
    std::vector<ProcessEntry> List() override {
        std::lock_guard lock(mutex);
        return table;
    }
    bool Kill(int pid) override {
        std::lock_guard lock(mutex);
        killed.push_back(pid);
        std::erase_if(table, [pid](const ProcessEntry& e) { return e.pid == pid; });
        return true;
    }
    bool SpawnDetached(const std::vector<std::string>& argv, const std::string& cwd) override {
        std::lock_guard lock(mutex);
        spawned.push_back({argv, cwd, true});
        return spawnWorks;
    }
    int SpawnAndWait(const std::vector<std::string>& argv, const std::string& cwd) override {
        std::lock_guard lock(mutex);
        spawned.push_back({argv, cwd, false});
        return spawnWorks ? 0 : -1;
    }
    [[noreturn]] void Exit(int code) override {
        {
            std::lock_guard lock(mutex);
            exitCodes.push_back(code);
        }
        throw ExitCalled(code);
    }
    std::mutex mutex;
    std::vector<ProcessEntry> table;
    std::vector<int> killed;
    std::vector<Spawned> spawned;
    std::vector<int> exitCodes;
    bool spawnWorks = true;
};

// All doubles together, handing out the Platform bundle.
struct FakePlatform {
    FakeClock clock;
    InlineUi ui;
    FakeWindow window;
    FakePage page;
    FakeDialogs dialogs;
    FakeShell shell;
    FakeProcesses processes;
    Platform Bundle() { return {clock, ui, window, page, dialogs, shell, processes}; }
};

}  // namespace varkoth::test
