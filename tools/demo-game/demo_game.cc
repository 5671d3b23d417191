// varkoth-demo-game: the game executable of the demo and test packages
// (installed as ZVRM.exe). It appends one line to its start record saying
// when, where and with which arguments it was started, and which version its
// data files carry, then ends. The record is $VARKOTH_DEMO_RECORD, else
// started.txt beside the executable.
//
// Record line: tab-separated fields "started", the local time, "folder=" the
// current folder, "exe=" the executable, "version=" the data version,
// "args=" the argument count, then "arg1=" ... one per argument. Tabs, line
// breaks and backslashes inside values are written as \t, \n and \\.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string Escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\t') {
            out += "\\t";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\\') {
            out += "\\\\";
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// The "version=" line of <name>_Data/globalgamemanagers beside the executable.
std::string DataVersion(const fs::path& exe) {
    fs::path data = exe.parent_path() / (exe.stem().string() + "_Data") / "globalgamemanagers";
    std::ifstream in(data);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("version=", 0) == 0) {
            return line.substr(8);
        }
    }
    return "unknown";
}

}  // namespace

int main(int argc, char** argv) {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) {
        exe = argv[0];
    }
    fs::path folder = fs::current_path(ec);
    const char* recordEnv = std::getenv("VARKOTH_DEMO_RECORD");
    fs::path record = recordEnv != nullptr && *recordEnv != '\0'
                          ? fs::path(recordEnv)
                          : exe.parent_path() / "started.txt";

    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char when[32];
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);

    std::string version = DataVersion(exe);
    std::string line = "started\t" + std::string(when) + "\tfolder=" + Escaped(folder.string()) +
                       "\texe=" + Escaped(exe.string()) + "\tversion=" + Escaped(version) +
                       "\targs=" + std::to_string(argc - 1);
    for (int i = 1; i < argc; ++i) {
        line += "\targ" + std::to_string(i) + "=" + Escaped(argv[i]);
    }
    line += "\n";

    // One write with O_APPEND keeps concurrent starts' lines whole.
    int fd = ::open(record.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        std::fprintf(stderr, "varkoth demo game: cannot write %s\n", record.c_str());
        if (fd >= 0) {
            ::close(fd);
        }
        return 1;
    }
    ::close(fd);
    std::printf("Varkoth demo game %s started in %s (%d arguments); recorded in %s\n",
                version.c_str(), folder.c_str(), argc - 1, record.c_str());
    return 0;
}
