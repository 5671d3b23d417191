/*
 * Drives the launcher's crash-road tool through chosen fault points and judges what each run
 * leaves behind. Bench builds the game trees of each version, a signing key and signed packages
 * served at two addresses, then the roads: a start tree and the clean installations a road may end
 * in. RunPoint gives each point its own case folder and maps a FaultState shared with the
 * launcher's processes. It runs the launcher under the fault library, cuts power if asked, checks
 * the record, the game start and the journal, then repairs with a clean run and compares the
 * install folder with the road's finals. ChooseSteps picks the steps to try and RunPoints spreads
 * points over threads.
 */
#include "sweep.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include "platform/md5.h"
#include "update/resource_server.h"

// The process environment, which RunTool passes on whole to the packaging tool.
extern char** environ;

namespace varkoth::crash {

namespace fs = std::filesystem;

namespace {

// Folder of the built tools, the crash-road launcher and the preloadable fault library.
const std::string kBin = VARKOTH_BIN_DIR;
// The journal's file name: Snapshot leaves it out and the fault library is told not to count its
// writes as steps.
constexpr char kJournal[] = "ZVRM_log.txt";

// A file that cannot be opened reads as an empty string, so a missing report parses as an empty
// Report.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Makes the parent folders first and truncates, so repeated writes replace the content rather than
// append.
void WriteAll(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// Content fixed by its seed: random bytes, or text that compresses well.
std::string Bytes(const std::string& seed, std::size_t size, bool compressible) {
    // The generator is seeded from the hash of seed, so within one run the same seed gives the
    // same bytes and two versions differ wherever the seed text does.
    std::mt19937_64 random(std::hash<std::string>{}(seed));
    std::string out;
    if (compressible) {
        // Rows repeat the seed with a number below 97, which compresses well; the last row is cut
        // by the resize below.
        while (out.size() < size)
            out += seed + " row " + std::to_string(random() % 97) + "\n";
    } else {
        while (out.size() < size)
            out.push_back(static_cast<char>(random()));
    }
    out.resize(size);
    return out;
}

// A game folder of a version, small but shaped like the real one.
Tree GameFiles(const std::string& version, bool withMaps) {
    // Only 7.0.16 and 7.0.18 are built with the maps bundle, so those versions add a file that
    // 7.0.1 lacks.
    Tree t;
    t["ZVRM.exe"] = "MZ" + Bytes("exe " + version, 3000, false);
    t["UnityPlayer.dll"] = Bytes("player", 2500, false);
    t["ZVRM_Data/globalgamemanagers"] = "version=" + version + "\n" + Bytes(version, 1500, true);
    t["ZVRM_Data/Managed/Assembly-CSharp.dll"] = Bytes("csharp " + version, 2000, false);
    t["ZVRM_Data/Managed/Assembly-CSharp-firstpass.dll"] = Bytes("firstpass", 1500, false);
    t["ZVRM_Data/level0"] = Bytes("level " + version, 4000, true);
    if (withMaps)
        t["ZVRM_Data/StreamingAssets/maps/north.bundle"] = Bytes("north " + version, 1200, false);
    return t;
}

// The files of t under prefix, with the folders they need.
void Place(Tree& into, const std::string& prefix, const Tree& files) {
    // Every parent folder of each path also gets an entry ending in '/' with empty content, the
    // form Snapshot gives folders, so trees compare equal. Example: prefix "GAME/" with
    // "ZVRM_Data/level0" adds "GAME/", "GAME/ZVRM_Data/" and the file.
    for (const auto& [name, content] : files) {
        const std::string path = prefix + name;
        into[path] = content;
        for (std::size_t slash = path.find('/'); slash != std::string::npos;
             slash = path.find('/', slash + 1))
            into[path.substr(0, slash + 1)] = "";
    }
}

// An installation of version: GAME/ holds game, the base folder 7.0.1/ base.
Tree Installation(const Tree& game, const Tree& base, const std::string& version) {
    // The base folder is always named 7.0.1/ whatever the version; microversion.txt holds the
    // version as its whole content and is what RunPoint treats as the installation's record.
    Tree t;
    Place(t, "GAME/", game);
    Place(t, "7.0.1/", base);
    t["microversion.txt"] = version;
    return t;
}

// The same installation without its base folder.
Tree WithoutBase(Tree tree) {
    // The prefix test drops the "7.0.1/" folder entry as well as every file below it.
    std::erase_if(tree, [](const auto& entry) { return entry.first.starts_with("7.0.1/"); });
    return tree;
}

// Paths are relative to top; folders end in '/', symlinks become "link:" plus their target and
// files hold their content. A skip name matches exactly or as a leading folder, and a skipped
// folder is not entered. Any error ends the walk quietly, giving the tree read so far.
Tree Snapshot(const fs::path& top, const std::vector<std::string>& skip) {
    Tree out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(top, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::string rel = fs::relative(it->path(), top).string();
        if (std::any_of(skip.begin(), skip.end(), [&](const std::string& s) {
                return rel == s || rel.starts_with(s + "/");
            })) {
            if (it->is_directory() && !it->is_symlink())
                it.disable_recursion_pending();
            continue;
        }
        if (it->is_symlink())
            out[rel] = "link:" + fs::read_symlink(it->path(), ec).string();
        else if (it->is_directory())
            out[rel + "/"] = "";
        else
            out[rel] = ReadAll(it->path());
    }
    return out;
}

// Folder entries make empty folders and file entries make their own parents, so entry order does
// not matter.
void Materialise(const fs::path& top, const Tree& tree) {
    fs::create_directories(top);
    for (const auto& [name, content] : tree) {
        if (name.ends_with("/"))
            fs::create_directories(top / name);
        else
            WriteAll(top / name, content);
    }
}

// Compares both ways; an empty result means the trees are equal. Only the first six findings are
// spelled out: eight findings give six notes and "; and 2 more". RunPoint uses the text's length
// to pick the closest final.
std::string Differences(const Tree& actual, const Tree& expected) {
    std::string out;
    int shown = 0;
    auto note = [&](const std::string& text) {
        if (++shown <= 6)
            out += (out.empty() ? "" : "; ") + text;
    };
    for (const auto& [name, content] : actual) {
        auto it = expected.find(name);
        if (it == expected.end())
            note("extra " + name);
        else if (it->second != content)
            note("differs " + name);
    }
    for (const auto& [name, content] : expected)
        if (!actual.contains(name))
            note("missing " + name);
    if (shown > 6)
        out += "; and " + std::to_string(shown - 6) + " more";
    return out;
}

// Every file of files is below prefix in tree with the same content.
std::string Lacks(const Tree& tree, const std::string& prefix, const Tree& files) {
    // Returns at the first missing or differing file; files under prefix that are not in files are
    // not checked.
    for (const auto& [name, content] : files) {
        auto it = tree.find(prefix + name);
        if (it == tree.end())
            return "missing " + prefix + name;
        if (it->second != content)
            return "differs " + prefix + name;
    }
    return "";
}

// What the launcher's report file tells: the questions it asked, the folder the game started in
// with each file's md5, the journal trail, the exit code, and whether the end line was written.
struct Report {
    std::vector<std::string> asked;
    std::optional<std::string> startFolder;
    std::map<std::string, std::string> startFiles;  // relative path -> md5
    std::string trail;
    std::optional<int> exitCode;
    bool ended = false;
};

// Each line is "kind<TAB>text"; unknown kinds are skipped, and a missing file gives an empty
// Report.
Report ReadReport(const fs::path& path) {
    Report r;
    std::istringstream in(ReadAll(path));
    for (std::string line; std::getline(in, line);) {
        const std::size_t tab = line.find('\t');
        const std::string kind = line.substr(0, tab);
        const std::string text = tab == std::string::npos ? "" : line.substr(tab + 1);
        if (kind == "ask") {
            r.asked.push_back(text);
        } else if (kind == "start") {
            r.startFolder = text;
        } else if (kind == "file") {
            // File lines split at the last tab, so the md5 is the last field and the path keeps
            // any tabs.
            const std::size_t sep = text.rfind('\t');
            r.startFiles[text.substr(0, sep)] = text.substr(sep + 1);
        } else if (kind == "trail") {
            r.trail = text;
        } else if (kind == "exit") {
            r.exitCode = std::atoi(text.c_str());
        } else if (kind == "end") {
            r.ended = true;
        }
    }
    return r;
}

// The journal's failure endings: the line the load-error question follows.
bool EndsInFailure(const std::string& trail) {
    // True only if the message right before the first "CLose showLoadErr" starts with one of these
    // endings. Example: "120000-Check md5 Error|120001-CLose showLoadErr|" gives "Check md5 Error"
    // then the close, so true; a trail without the close, or with it first, gives false.
    static const char* kEndings[] = {"Address 2 download failed", "Check File Error",
                                     "Check md5 Error",           "Extracting file Error(",
                                     "Check sha256 Error:",       "Not enough disk space",
                                     "Update run error:"};
    // Entries "HHMMSS-message|"; the question's Cancel closes the launcher.
    std::vector<std::string> messages;
    std::istringstream in(trail);
    for (std::string entry; std::getline(in, entry, '|');)
        messages.push_back(entry.size() > 7 ? entry.substr(7) : entry);
    auto close = std::find(messages.begin(), messages.end(), "CLose showLoadErr");
    if (close == messages.begin() || close == messages.end())
        return false;
    const std::string& last = *(close - 1);
    return std::any_of(std::begin(kEndings), std::end(kEndings),
                       [&](const char* e) { return last.starts_with(e); });
}

// Owns the mapping of the state file. The file is created empty and grown to a FaultState, so
// every counter, flag and table starts at zero; it is mapped shared, so the launcher's processes
// that map the same file see and change the same record.
class SharedState {
  public:
    SharedState(const fs::path& path, FaultAction action, std::int64_t target) {
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            return;
        // get() stays null if the file, its size or the mapping fails, and RunPoint then gives up
        // the point.
        if (::ftruncate(fd, sizeof(FaultState)) == 0) {
            void* map =
                mmap(nullptr, sizeof(FaultState), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (map != MAP_FAILED)
                state_ = static_cast<FaultState*>(map);
        }
        ::close(fd);
        if (state_ != nullptr) {
            // Target and action are set before any launcher starts, since the fault library reads
            // them when it loads.
            state_->target = target;
            state_->action = action;
        }
    }
    ~SharedState() {
        if (state_ != nullptr)
            munmap(state_, sizeof(FaultState));
    }
    // Copies are deleted because each would unmap the same region in its destructor.
    SharedState(const SharedState&) = delete;
    SharedState& operator=(const SharedState&) = delete;
    FaultState* get() const { return state_; }

  private:
    FaultState* state_ = nullptr;
};

// Both power-cut kinds end the run as a kill does and then lose data.
bool PowerCut(FaultAction action) {
    return action == FaultAction::kPowerCut || action == FaultAction::kPowerCutHalf;
}

// Drops from the install folder what a power cut loses, by the records the
// fault library kept (FileRecord): with kPowerCut every file not all on the
// disk is cut back to what is (but the record, the worst order: it survives
// what it vouches for), with kPowerCutHalf the one changed last is cut halfway
// and the rest kept whole. Says what it cut.
std::string CutPower(const fs::path& install, const FaultState& state, FaultAction action) {
    // A regular file with bytes beyond what its record says is on the disk: durable and size in
    // bytes, changed the order of its last data change.
    struct Dirty {
        fs::path path;
        std::int64_t durable;
        std::int64_t size;
        std::int64_t changed;
    };
    std::vector<Dirty> dirty;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(install, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        struct stat st {};
        // lstat keeps symlinks and folders out; only regular files can lose data.
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        // Files are matched to records by device and inode. kWhole never falls below a size, so a
        // file synced whole is never dirty; fileCount is bounded by the table size.
        for (int i = 0; i < std::min(state.fileCount, kFileRecords); ++i) {
            const FileRecord& r = state.files[i];
            if (r.device == st.st_dev && r.inode == st.st_ino && r.durable < st.st_size)
                dirty.push_back({it->path(), r.durable, st.st_size, r.changed});
        }
    }
    if (dirty.empty())
        return "nothing to lose";
    auto name = [&](const Dirty& d) { return fs::relative(d.path, install).string(); };
    auto cut = [&](const Dirty& d, std::int64_t length) {
        fs::resize_file(d.path, static_cast<std::uintmax_t>(length), ec);
        return name(d) + " " + std::to_string(length) + " of " + std::to_string(d.size);
    };
    // Only the dirty file changed last is cut, to the middle of its unsynced part: durable 1000
    // and size 3000 give 2000.
    if (action == FaultAction::kPowerCutHalf) {
        const Dirty& last =
            *std::max_element(dirty.begin(), dirty.end(),
                              [](const Dirty& a, const Dirty& b) { return a.changed < b.changed; });
        return "half written back: " + cut(last, last.durable + (last.size - last.durable) / 2);
    }
    std::string lost;
    int count = 0;
    for (const Dirty& d : dirty) {
        // The version record is never cut, so it survives the data it vouches for.
        if (d.path == install / "microversion.txt")
            continue;
        const std::string what = cut(d, d.durable);
        // Every dirty file is cut, but only the first three are named and the rest counted.
        if (++count <= 3)
            lost += (lost.empty() ? "" : ", ") + what;
    }
    if (count > 3)
        lost += " and " + std::to_string(count - 3) + " more";
    return count == 0 ? "nothing to lose but the record" : "lost: " + lost;
}

// How one launcher run ended; spawnError is filled only when the launcher could not be started.
struct RunResult {
    Report report;
    bool killed = false;  // ended by the kill point
    bool timedOut = false;
    int signal = 0;  // what ended the launcher otherwise, if a signal did
    std::string spawnError;
};

}  // namespace

// The sweep's folder below the temporary folder: removed at the end unless a
// point failed (its case stays for a look) or VARKOTH_CRASH_KEEP is set.
class WorkFolder {
  public:
    // mkdtemp makes a new folder with a unique name; on failure path_ stays empty and Bench
    // reports "no temporary folder".
    WorkFolder() {
        std::string pattern = (fs::temp_directory_path() / "varkoth-crash-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr)
            path_ = pattern;
    }
    // Removes the folder only when no point asked to keep it and VARKOTH_CRASH_KEEP is unset.
    ~WorkFolder() {
        std::error_code ec;
        if (!path_.empty() && !keep && std::getenv("VARKOTH_CRASH_KEEP") == nullptr)
            fs::remove_all(path_, ec);
    }
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;
    const std::string& path() const { return path_; }
    // Atomic because RunPoint sets it from worker threads.
    std::atomic<bool> keep{false};

  private:
    std::string path_;
};

// The state that every point shares: the work folder, the server that serves each package under
// the prefixes /a and /b, the game tree of each version, the public key passed to the launcher,
// and a counter that numbers case folders.
struct Bench::Impl {
    WorkFolder work;
    test::ResourceServer server;
    std::map<std::string, Tree> versions;
    std::string publicKey;
    std::atomic<int> cases{0};

    std::string Address(const std::string& prefix) const { return server.Address(prefix); }
};

namespace {

// stdin reads /dev/null and stdout and stderr both append to log. The child leads a new process
// group whose id is its pid, so kill(-pid) reaches everything it starts. Returns posix_spawn's
// error number, 0 on success.
int Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
          const std::string& log, pid_t& pid) {
    std::vector<char*> argv, envp;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    const int rc = posix_spawn(&pid, args[0].c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return rc;
}

// Waits for the tool; -1 when it could not start or did not exit normally, otherwise its exit
// status.
int RunTool(const std::vector<std::string>& args, const std::string& log) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
        env.emplace_back(*e);
    pid_t pid = 0;
    if (Spawn(args, env, log, pid) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One launcher run in its own process group; with state, watched by the
// fault library. Every process of the group is gone when it returns.
RunResult RunLauncher(const Bench::Impl& bench, const fs::path& caseDir, const std::string& version,
                      FaultState* state, const fs::path& statePath) {
    RunResult result;
    const fs::path out = caseDir / "out";
    // The watched and repairing runs write different report files, so both stay in out/.
    const std::string report = (out / (state != nullptr ? "faulty.txt" : "repair.txt")).string();
    // A small fixed environment keeps each run inside the case folder: its home, temporary folder
    // and install root are all below caseDir.
    std::vector<std::string> env = {
        "PATH=/usr/bin:/bin",
        "HOME=" + (caseDir / "home").string(),
        "TMPDIR=" + (caseDir / "tmp").string(),
        "LANG=C.UTF-8",
        "VARKOTH_INSTALL_ROOTS=" + (caseDir / "root").string() + "/",
        "VARKOTH_MANIFEST_KEY=" + bench.publicKey,
        "VARKOTH_GAME_RUNNER=/bin/true",
    };
    // Only the watched run gets the fault library and its three variables; the root is the install
    // folder, so changes elsewhere are not counted as steps.
    if (state != nullptr) {
        env.push_back("LD_PRELOAD=" + kBin + "/libvarkoth-fault.so");
        env.push_back(std::string(kStateVariable) + "=" + statePath.string());
        env.push_back(std::string(kRootVariable) + "=" + (caseDir / "root/ZVRM").string());
        env.push_back(std::string(kSkipVariable) + "=" + kJournal);
    }
    const std::vector<std::string> args = {kBin + "/varkoth-crash-road",
                                           "--report",
                                           report,
                                           "--version",
                                           version,
                                           "--res1",
                                           bench.Address("a"),
                                           "--res2",
                                           bench.Address("b"),
                                           "--report-host",
                                           bench.server.Host()};
    pid_t pid = 0;
    // On a start failure the result carries only the error text and an empty report.
    if (int rc = Spawn(args, env, (out / "driver.log").string(), pid); rc != 0) {
        result.spawnError = std::strerror(rc);
        return result;
    }
    // Polls every 2 ms. When the fault library sets dead, or after 90 seconds, the whole group
    // gets SIGKILL, repeated on each pass until the launcher is reaped.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    int status = 0;
    for (;;) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            break;
        if (state != nullptr && state->dead.load()) {
            kill(-pid, SIGKILL);
            result.killed = true;
        } else if (std::chrono::steady_clock::now() > deadline) {
            kill(-pid, SIGKILL);
            result.timedOut = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // dead may be set between the last poll and the launcher's exit, so it is read again once the
    // launcher is reaped.
    if (state != nullptr && state->dead.load())
        result.killed = true;
    // A signal counts as the run's own death only when neither the kill point nor the deadline
    // sent it.
    if (WIFSIGNALED(status) && !result.killed && !result.timedOut)
        result.signal = WTERMSIG(status);
    // The unpacker, when the launcher went first: this process is the
    // group's subreaper, so it is a child here by now.
    kill(-pid, SIGKILL);
    // Reaps every member left in the group, blocking until none remains.
    while (waitpid(-pid, &status, 0) > 0) {
    }
    result.report = ReadReport(report);
    return result;
}

}  // namespace

Bench::Bench() : impl_(std::make_unique<Impl>()) {
    // Orphaned processes of a launcher are re-parented to this process, which RunLauncher needs to
    // kill and reap the unpacker after the launcher has ended.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    Impl& b = *impl_;
    // 6.9.3 is only an old installation's content; no package is built for it.
    b.versions["6.9.3"] = GameFiles("6.9.3", false);
    b.versions["7.0.1"] = GameFiles("7.0.1", false);
    b.versions["7.0.16"] = GameFiles("7.0.16", true);
    b.versions["7.0.18"] = GameFiles("7.0.18", true);
    const fs::path work = b.work.path();
    if (work.empty()) {
        problem_ = "no temporary folder";
        return;
    }
    const std::string log = (work / "tools.log").string();
    if (RunTool({kBin + "/varkoth-mkpackage", "keygen", "--out", (work / "keys").string()}, log) !=
        0) {
        problem_ = "keygen failed: " + ReadAll(log);
        return;
    }
    b.publicKey = ReadAll(work / "keys/signing.pub");
    // Trailing line ends are stripped since the key is passed in an environment variable.
    while (!b.publicKey.empty() && (b.publicKey.back() == '\n' || b.publicKey.back() == '\r'))
        b.publicKey.pop_back();
    for (const char* v : {"7.0.1", "7.0.16", "7.0.18"}) {
        Materialise(work / "games" / v, b.versions[v]);
        std::vector<std::string> args = {kBin + "/varkoth-mkpackage",
                                         "--game",
                                         (work / "games" / v).string(),
                                         "--version",
                                         v,
                                         "--out",
                                         (work / "packages").string(),
                                         "--signing-key",
                                         (work / "keys/signing.key").string()};
        // The later versions are built against the 7.0.1 game folder, which gives them the
        // packages a patch upgrade needs.
        if (std::string(v) != "7.0.1") {
            args.push_back("--previous");
            args.push_back((work / "games/7.0.1").string());
        }
        if (std::string(v) == "7.0.18")
            args.push_back("--delta");  // its signed list names the delta package
        if (RunTool(args, log) != 0) {
            problem_ = "packaging failed: " + ReadAll(log);
            return;
        }
        // Every package file goes under both prefixes, the two addresses the launcher gets as
        // --res1 and --res2.
        for (const auto& entry : fs::directory_iterator(work / "packages/version" / v)) {
            const std::string name = entry.path().filename().string();
            for (const char* prefix : {"/a", "/b"})
                b.server.Serve(std::string(prefix) + "/version/" + v + "/" + name,
                               ReadAll(entry.path()));
        }
    }

    const Tree& f0 = b.versions["6.9.3"];
    const Tree& f1 = b.versions["7.0.1"];
    const Tree& f16 = b.versions["7.0.16"];
    const Tree installed16 = Installation(f16, f16, "7.0.16");  // a first install of 7.0.16
    // Starts with no install folder and must end as 7.0.16 with a 7.0.16 base folder.
    Road first{"FirstInstall", "7.0.16", {}, true, {installed16}};
    // A patch needs a whole base; a run that found none installs the full
    // package, which refreshes the base folder too.
    Road patch{"PatchUpgrade",
               "7.0.16",
               Installation(f1, f1, "7.0.1"),
               false,
               {Installation(f16, f1, "7.0.16"), installed16}};
    // The same over the delta package, which goes straight into GAME/; a
    // delta that cannot be used gives way to the patch package, a base that
    // cannot carry it to the full package.
    const Tree& f18 = b.versions["7.0.18"];
    Road delta{"DeltaUpgrade",
               "7.0.18",
               Installation(f1, f1, "7.0.1"),
               false,
               {Installation(f18, f1, "7.0.18"), Installation(f18, f18, "7.0.18")}};
    // Starts from a 6.9.3 game with a 6.9.1/ folder and record 6.9.3, and must end as a clean
    // 7.0.1 installation.
    Road base{"BaseVersionInstall", "7.0.1", {}, false, {Installation(f1, f1, "7.0.1")}};
    Place(base.start, "GAME/", f0);
    Place(base.start, "6.9.1/", f0);
    base.start["microversion.txt"] = "6.9.3";
    // Starts already current with leftovers and must end as installed16, the leftovers gone.
    Road current{"CurrentInstallation", "7.0.16", installed16, false, {installed16}};
    // What the start's clean-up removes: an older version's folder and a
    // stray file.
    Place(current.start, "6.9.1/", f0);
    current.start["ZVRM_Game20261201093015.dat"] = Bytes("stray", 700, false);

    // roads_ is filled and ready_ set only when every step above has worked; an early return
    // leaves problem_ set instead.
    roads_ = {first, patch, delta, base, current};
    ready_ = true;
}

Bench::~Bench() = default;

std::vector<Road> Bench::Roads() const {
    return roads_;
}

// An unknown name gives the first road; roads_ must not be empty.
const Road& Bench::RoadNamed(const std::string& name) const {
    for (const Road& r : roads_)
        if (r.name == name)
            return r;
    return roads_.front();
}

// "?" covers values outside the enum.
const char* ActionName(FaultAction action) {
    switch (action) {
        case FaultAction::kCount:
            return "count";
        case FaultAction::kKill:
            return "kill";
        case FaultAction::kNoSpace:
            return "ENOSPC";
        case FaultAction::kIoError:
            return "EIO";
        case FaultAction::kDiskFull:
            return "full disk";
        case FaultAction::kPowerCut:
            return "power cut";
        case FaultAction::kPowerCutHalf:
            return "power cut, one file half";
    }
    return "?";
}

PointOutcome RunPoint(const Bench& bench, const Road& road, FaultAction action, std::int64_t step) {
    Bench::Impl& b = bench.impl();
    PointOutcome outcome;
    outcome.action = action;
    outcome.step = step;
    auto fail = [&](const std::string& what) { outcome.failures.push_back(what); };

    // The counter is atomic, so parallel points get distinct case folders.
    const fs::path caseDir = fs::path(b.work.path()) / ("case" + std::to_string(b.cases++));
    const fs::path install = caseDir / "root/ZVRM";
    fs::create_directories(caseDir / "out");
    fs::create_directories(caseDir / "tmp");
    // Files beside the install folder and in home: the before snapshot covers everything but the
    // install folder and out/, so a run that touches them fails.
    WriteAll(caseDir / "root/neighbour/keep.txt", "a neighbour's file");
    WriteAll(caseDir / "home/.config/other/settings.ini", "x=1");
    // A road that starts without a folder leaves the install folder absent.
    if (!road.startWithoutFolder)
        Materialise(install, road.start);
    const std::vector<std::string> outside = {"root/ZVRM", "out"};
    const Tree before = Snapshot(caseDir, outside);

    const fs::path statePath = caseDir / "out/state";
    SharedState shared(statePath, action, step);
    if (shared.get() == nullptr) {
        fail("no state file");
        return outcome;
    }
    RunResult faulty = RunLauncher(b, caseDir, road.gameVersion, shared.get(), statePath);
    FaultState& state = *shared.get();
    // Read after the run, from the same mapping the launcher's processes wrote.
    outcome.reached = state.hit.load() != 0;
    outcome.steps = state.steps.load();
    outcome.stepText = state.hitStep;
    // The trace is kept only for counting runs, up to the table's entries.
    if (action == FaultAction::kCount)
        for (std::int64_t i = 0; i < std::min<std::int64_t>(outcome.steps, kTraceEntries); ++i)
            outcome.trace.emplace_back(state.trace[i]);
    if (!faulty.spawnError.empty()) {
        fail("cannot start the launcher: " + faulty.spawnError);
        return outcome;
    }
    if (faulty.timedOut)
        fail("the faulty run hung");
    if (faulty.signal != 0)
        fail("the faulty run died of signal " + std::to_string(faulty.signal));
    // A kill or power cut at a step that was reached must have ended the run through dead.
    if ((action == FaultAction::kKill || PowerCut(action)) && outcome.reached && !faulty.killed)
        fail("the kill point did not end the run");
    // A cut at a step the run did not reach is a cut after the road ended.
    if (PowerCut(action)) {
        if (state.filesOverflow != 0)
            fail("the fault library's file table is full");
        // Cut before any snapshot, so every check below sees the disk as the power cut left it.
        outcome.cut = CutPower(install, state, action);
    }

    // The record and any game start of the faulty run.
    const Tree afterFaulty = Snapshot(install, {kJournal});
    // A record must name a known version, and GAME/ must then hold every file of that version.
    if (auto rec = afterFaulty.find("microversion.txt"); rec != afterFaulty.end()) {
        auto v = b.versions.find(rec->second);
        if (v == b.versions.end())
            fail("the record names an unknown version '" + rec->second + "'");
        else if (std::string lack = Lacks(afterFaulty, "GAME/", v->second); !lack.empty())
            fail("the record names " + rec->second + " but GAME/ is not whole: " + lack);
    }
    const Tree& wanted = b.versions.at(road.gameVersion);
    // Checks the md5 of each file the version needs against what the report saw at the game start;
    // extra files are ignored.
    auto startedWhole = [&](const Report& r) -> std::string {
        for (const auto& [name, content] : wanted) {
            auto it = r.startFiles.find(name);
            if (it == r.startFiles.end())
                return "missing " + name;
            if (it->second != Md5Hex(content))
                return "differs " + name;
        }
        return "";
    };
    if (faulty.report.startFolder) {
        if (std::string lack = startedWhole(faulty.report); !lack.empty())
            fail("the game started in " + *faulty.report.startFolder +
                 " which is not whole: " + lack);
    }
    // The game run folder is chosen only for a recorded or current
    // installation (or, once no other folder could be made whole, for the
    // whole game run folder itself).
    if (std::string trail = faulty.report.trail; trail.find("-Start Game1") != std::string::npos) {
        // A game start in the journal is accepted only after a version write for this road, a
        // version check that passed, or a failed copy earlier in the trail.
        const std::size_t start = trail.find("-Start Game1");
        const std::string earlier = trail.substr(0, start);
        if (earlier.find("-Write Ver" + road.gameVersion) == std::string::npos &&
            earlier.find("-Version and file OK") == std::string::npos &&
            earlier.find("-Copy failed ") == std::string::npos)
            fail("the game started from GAME/ without a record: " + trail);
    }
    // True for kNoSpace, kIoError and kDiskFull: the errors after which the run goes on.
    const bool ioError =
        action != FaultAction::kCount && action != FaultAction::kKill && !PowerCut(action);
    // A reached error must end in a game start or in the load-error question after a failure
    // ending, and the launcher must report an exit code.
    if (ioError && outcome.reached && !faulty.timedOut) {
        const Report& r = faulty.report;
        if (!r.startFolder) {
            if (r.asked.empty())
                fail("the run neither started the game nor asked the load-error question");
            else if (!EndsInFailure(r.trail))
                fail("the question came without a failure ending in the journal: " + r.trail);
        }
        if (!r.exitCode)
            fail("the launcher did not end (no close routine)");
    }

    // The repairing run, without faults.
    RunResult second = RunLauncher(b, caseDir, road.gameVersion, nullptr, {});
    // The repairing run has no faults, so it must not hang, die, ask anything, or start the game
    // anywhere but a whole install/GAME/.
    if (second.timedOut)
        fail("the repairing run hung");
    if (second.signal != 0)
        fail("the repairing run died of signal " + std::to_string(second.signal));
    if (!second.report.asked.empty())
        fail("the repairing run asked '" + second.report.asked.front() +
             "'; journal: " + second.report.trail);
    if (!second.report.startFolder)
        fail("the repairing run did not start the game; journal: " + second.report.trail);
    else if (*second.report.startFolder != install.string() + "/GAME/")
        fail("the repairing run started the game in " + *second.report.startFolder);
    else if (std::string lack = startedWhole(second.report); !lack.empty())
        fail("the repairing run started an incomplete game: " + lack);

    const Tree after = Snapshot(install, {kJournal});
    std::string closest;
    bool matched = false;
    // An error run may also end as any final without its base folder.
    std::vector<Tree> finals = road.finals;
    // A write error that left the base folder marked after its record was
    // written: the next start is current and tidies that folder away.
    if (ioError)
        for (const Tree& final : road.finals)
            finals.push_back(WithoutBase(final));
    // Passes if any final matches exactly; otherwise the shortest difference text is shown as the
    // closest.
    for (const Tree& final : finals) {
        std::string diff = Differences(after, final);
        matched = matched || diff.empty();
        if (closest.empty() || diff.size() < closest.size())
            closest = diff;
    }
    if (!matched)
        fail("the install folder is no clean installation: " + closest);
    // Nothing outside the install folder and out/ may change across both runs.
    if (std::string diff = Differences(Snapshot(caseDir, outside), before); !diff.empty())
        fail("outside the install folder: " + diff);

    // A passing case is removed at once; a failing one is kept and keeps the whole work folder
    // too.
    if (outcome.failures.empty() && std::getenv("VARKOTH_CRASH_KEEP") == nullptr) {
        std::error_code ec;
        fs::remove_all(caseDir, ec);
    } else if (!outcome.failures.empty()) {
        outcome.failures.push_back("case kept in " + caseDir.string());
        b.work.keep = true;
    }
    return outcome;
}

std::vector<std::int64_t> ChooseSteps(std::int64_t count, int sample, unsigned seed) {
    std::vector<std::int64_t> out;
    if (count <= 0)
        return out;
    // With no sample size, or too few steps, every step from 1 to count is tried.
    if (sample <= 0 || count <= sample) {
        for (std::int64_t n = 1; n <= count; ++n)
            out.push_back(n);
        return out;
    }
    // Steps 1 and count are always in; the inner points are spread evenly and shifted by a
    // seed-chosen part of the stride. Example: count 100, sample 5, seed 500 gives stride 24.75,
    // offset 12.375 and steps 1, 38, 62, 87, 100.
    const double stride = static_cast<double>(count - 1) / (sample - 1);
    const double offset = (seed % 1000) / 1000.0 * stride;
    out.push_back(1);
    for (int i = 1; i < sample - 1; ++i)
        out.push_back(1 + static_cast<std::int64_t>(i * stride + offset));
    out.push_back(count);
    // Rounding can give the same step twice, so the list is sorted and repeats are dropped.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

std::vector<PointOutcome> RunPoints(const Bench& bench, const Road& road,
                                    const std::vector<std::pair<FaultAction, std::int64_t>>& points,
                                    int workers) {
    // Sized up front so each thread writes only the slot of its own point, and outcomes keep the
    // order of points.
    std::vector<PointOutcome> outcomes(points.size());
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> threads;
    // At least one worker runs, even when workers is zero or negative.
    for (int w = 0; w < std::max(1, workers); ++w)
        threads.emplace_back([&] {
            // Each thread takes the next unclaimed index from the shared counter until every point
            // is taken.
            for (std::size_t i; (i = next++) < points.size();)
                outcomes[i] = RunPoint(bench, road, points[i].first, points[i].second);
        });
    for (auto& t : threads)
        t.join();
    return outcomes;
}

}  // namespace varkoth::crash
