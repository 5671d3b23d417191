// A launcher on fake platform doubles, with its install folder in a fresh
// temporary root, for the network tests.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/launcher.h"
#include "net/download.h"
#include "support/fake_platform.h"
#include "support/temp_dir.h"

namespace varkoth::test {

inline Settings SettingsForRoot(const std::string& root) {
    Settings s = Settings::From([](const char*) -> const char* { return nullptr; });
    s.installRoots = {root};
    return s;
}

struct NetLauncher {
    NetLauncher() : launcher(SettingsForRoot(root.path()), fake.Bundle()) {
        launcher.ctx.AssignStartupValues();
    }

    // Journal messages in file order, without their "HHMMSS-" stamps.
    std::vector<std::string> Journal() const {
        std::vector<std::string> lines;
        std::string text = ReadFile(launcher.journal.Path());
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            lines.push_back(text.substr(start + 7, end - start - 7));
            start = end + 1;
        }
        return lines;
    }

    // A package download as the launcher's run makes it: the launcher's
    // settings, watchdog counters, stop and caches' clearing over the
    // options' other fields, its lines in the journal.
    DownloadResult Download(const std::string& address, const std::string& path,
                            DownloadOptions options,
                            const std::function<void(int)>& progress = {}) {
        const DownloadOptions own = LauncherDownloadOptions(launcher);
        options.proxy = own.proxy;
        options.userAgent = own.userAgent;
        options.ceiling = own.ceiling;
        options.maxRate = own.maxRate;
        options.counters = own.counters;
        options.stop = own.stop;
        options.cancelled = own.cancelled;
        DownloadObserver observer;
        observer.journal = [this](std::string_view line) { launcher.WriteJournal(line); };
        observer.progress = progress;
        return DownloadFile(address, path, options, observer);
    }

    TempDir root;
    FakePlatform fake;
    Launcher launcher;
};

}  // namespace varkoth::test
