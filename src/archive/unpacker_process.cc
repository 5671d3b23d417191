/*
 * Launches the unpacker as a separate program and supervises it until it has been collected.
 * RunUnpacker finds the program and makes the report pipe, plus the verdict socket pair for a held
 * job. Start then copies the job's descriptors high, spawns the unpacker with arguments built from
 * the job, and maps those copies onto the fixed numbers. Relay reads the report records and one
 * shared Watch kills the child on a stop request, a wall-clock overrun, a broken report or
 * lingering; Collect reaps it. Only an exit code equal to the reported result counts as that
 * result; anything else gives kExtractOtherError with text from HowItEnded.
 */
#include "archive/unpacker_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>

#include "archive/extract_result.h"
#include "archive/unpacker_command.h"

namespace varkoth {

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kUnpackerName[] = "varkoth-unpack";
// How often a waiting parent looks at the stop request.
constexpr int kTickMs = 50;
// How long an unpacker that closed its report may take to exit.
constexpr auto kExitGrace = std::chrono::seconds(5);

// True only for a regular file this process may execute, so a folder with execute permission is
// passed over.
bool IsExecutableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// Flushes after each text so relayed lines appear as the unpacker reports them; a null stream or
// empty text does nothing.
void Say(std::FILE* out, std::string_view text) {
    if (out == nullptr || text.empty())
        return;
    std::fwrite(text.data(), 1, text.size(), out);
    std::fflush(out);
}

// A descriptor copy numbered above the unpacker's fixed ones, so that placing
// one of them never overwrites another still to be placed.
OwnedFd HighCopy(int fd) {
    // A negative fd gives an empty OwnedFd, which Start treats as absent; the copy is
    // close-on-exec, so only the numbers dup2'd in the spawn actions reach the child.
    return OwnedFd(fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 10) : -1);
}

// Order is the program path, then the command's arguments, then the caller's extra
// unpackerArguments appended last.
std::vector<std::string> Arguments(const UnpackerJob& job) {
    UnpackerCommand command;
    command.parent = ::getpid();
    command.memory = job.options.memoryBytes;
    command.outputLimit = job.options.outputBytes;
    command.cpu = job.options.cpuSeconds;
    // Names are asked for only when there is a diagnostics stream to show them and the run writes
    // entries; measures and maps never ask.
    command.names = job.options.diagnostics != nullptr && job.measure == nullptr && !job.map;
    // Precedence when several are set: a base folder wins, then measure, then map; e.g. a job with
    // both measure and map set runs as a measure.
    command.mode = job.baseFolder >= 0      ? UnpackerMode::kApplyDelta
                   : job.measure != nullptr ? UnpackerMode::kMeasure
                   : job.map                ? UnpackerMode::kMap
                                            : UnpackerMode::kUnpack;
    command.entries = job.options.onlyEntries;
    command.entryLimit = job.options.entryLimit;
    command.output = job.outputFolder >= 0;
    command.secondOutput = job.secondOutputFolder >= 0;
    // Hold follows whether a place callback exists; Relay later calls it once for the verdict.
    command.hold = static_cast<bool>(job.options.place);
    command.arriving = job.options.arrival >= 0;
    command.packageSize = job.options.arrivingSize;
    std::vector<std::string> args = {job.options.unpacker};
    for (std::string& arg : UnpackerArguments(command))
        args.push_back(std::move(arg));
    args.insert(args.end(), job.options.unpackerArguments.begin(),
                job.options.unpackerArguments.end());
    return args;
}

// Starts the unpacker with the package, the output folder and the report
// pipe's write end in its fixed places, /dev/null for input and output, an
// empty environment and every signal as new. Returns its pid, or -1 with
// errno set.
pid_t Start(const UnpackerJob& job, int reportWriteEnd, int verdictEnd) {
    // Every copy is made before any check, so each OwnedFd closes its copy on every return path. A
    // descriptor that was given but could not be copied fails the start, while a -1 input simply
    // stays absent.
    OwnedFd package = HighCopy(job.package);
    OwnedFd output = HighCopy(job.outputFolder);
    OwnedFd report = HighCopy(reportWriteEnd);
    OwnedFd arrival = HighCopy(job.options.arrival);
    OwnedFd second = HighCopy(job.secondOutputFolder);
    OwnedFd verdict = HighCopy(verdictEnd);
    OwnedFd base = HighCopy(job.baseFolder);
    if ((job.baseFolder >= 0 && !base.ok()) || !package.ok() || !report.ok() ||
        (job.outputFolder >= 0 && !output.ok()) || (job.options.arrival >= 0 && !arrival.ok()) ||
        (job.secondOutputFolder >= 0 && !second.ok()) || (verdictEnd >= 0 && !verdict.ok()))
        return -1;
    std::vector<std::string> args = Arguments(job);
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // Empty environment: the child inherits no variables from the launcher.
    char* envp[] = {nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // The package and report are always placed; optional ones only when open, so their fixed
    // numbers stay closed in the child. Sources are all 10 or above, so no dup2 overwrites a
    // source still waiting.
    posix_spawn_file_actions_adddup2(&actions, package.get(), kUnpackerPackageFd);
    if (output.ok())
        posix_spawn_file_actions_adddup2(&actions, output.get(), kUnpackerOutputFd);
    posix_spawn_file_actions_adddup2(&actions, report.get(), kUnpackerReportFd);
    if (arrival.ok())
        posix_spawn_file_actions_adddup2(&actions, arrival.get(), kUnpackerArrivalFd);
    if (second.ok())
        posix_spawn_file_actions_adddup2(&actions, second.get(), kUnpackerSecondOutputFd);
    if (verdict.ok())
        posix_spawn_file_actions_adddup2(&actions, verdict.get(), kUnpackerVerdictFd);
    if (base.ok())
        posix_spawn_file_actions_adddup2(&actions, base.get(), kUnpackerBaseFd);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t signals;
    sigemptyset(&signals);
    // Empty signal mask and every signal back to its default in the child, so nothing blocked or
    // ignored in the launcher carries over.
    posix_spawnattr_setsigmask(&attr, &signals);
    sigfillset(&signals);
    posix_spawnattr_setsigdefault(&attr, &signals);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    // posix_spawn returns its error number instead of setting errno, hence the copy into errno
    // below.
    const int rc =
        ::posix_spawn(&pid, job.options.unpacker.c_str(), &actions, &attr, argv.data(), envp);
    // Destroyed on both paths; the OwnedFd copies close when Start returns, and the child keeps
    // its own placed descriptors.
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        errno = rc;
        return -1;
    }
    return pid;
}

// Why the parent ended the unpacker itself.
enum class Ended { kNot, kStopped, kOverran, kBrokeReport, kLingered };

class Watch {
  public:
    // Deadline is now plus 5 s plus twice the CPU seconds, capped at 2^32 before doubling so the
    // sum stays in range; e.g. cpuSeconds 30 gives 65 s of wall-clock time from construction.
    Watch(pid_t pid, const UnpackerJob& job)
        : pid_(pid),
          stop_(job.options.stop),
          deadline_(Clock::now() + kExitGrace +
                    std::chrono::seconds(static_cast<std::int64_t>(
                        std::min<std::uint64_t>(job.options.cpuSeconds, 1ULL << 32) * 2))) {}

    // Ends the unpacker when it is stopped or out of time; true once ended.
    bool Check() {
        // A stop is checked before the deadline, so a stop that comes after the deadline passed
        // still reads as stopped.
        if (stop_.stop_requested())
            End(Ended::kStopped);
        else if (Clock::now() > deadline_)
            End(Ended::kOverran);
        return ended_ != Ended::kNot;
    }
    // Ends the unpacker now, for this reason (the first one given stays).
    void End(Ended why) {
        // Only the first reason is kept and the kill sent once; HowItEnded reports that first
        // cause.
        if (ended_ == Ended::kNot) {
            ended_ = why;
            ::kill(pid_, SIGKILL);
        }
    }
    Ended ended() const { return ended_; }

  private:
    pid_t pid_;
    std::stop_token stop_;
    Clock::time_point deadline_;
    Ended ended_ = Ended::kNot;
};

// Reads the report until the unpacker closes it (or is ended), relaying texts
// and keeping the result and what a measuring unpacker declares.
std::optional<int> Relay(int reportReadEnd, const UnpackerJob& job, int verdictEnd, Watch& watch,
                         std::optional<DeclaredContent>& measured) {
    ReportReader reader;
    std::optional<int> result;
    bool spoiled = false;
    bool asked = false;  // the held files were judged
    char buffer[64 * 1024];
    // Polling in 50 ms ticks lets Check run even while the unpacker is silent.
    for (;;) {
        watch.Check();
        pollfd p{reportReadEnd, POLLIN, 0};
        const int ready = ::poll(&p, 1, kTickMs);
        // Any poll error but EINTR ends the reading; a timeout or EINTR just goes round again.
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        const ssize_t n = ::read(reportReadEnd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        // End of file: the launcher closed its own write end first, so this comes only once the
        // child's copy closes, including when the child was killed.
        if (n <= 0)
            break;
        // Feed buffers partial bytes; Next yields only complete records, so one read may give none
        // or several.
        reader.Feed({buffer, static_cast<std::size_t>(n)});
        while (auto record = reader.Next()) {
            if (result)  // nothing may follow the result
                spoiled = true;
            else if (record->kind == kReportText)
                Say(job.options.diagnostics, record->payload);
            else if (record->kind == kReportUnpacked) {
                // Only a holding unpacker asks, once, and only after success.
                if (!job.options.place || asked || ResultCode(record->payload) != kExtractOk) {
                    spoiled = true;
                } else {
                    // asked makes a second 'U' record a spoil. MSG_NOSIGNAL turns a closed socket
                    // into a failed send instead of SIGPIPE in the launcher.
                    asked = true;
                    const char verdict = job.options.place() ? kVerdictPlace : kVerdictDrop;
                    ::send(verdictEnd, &verdict, 1, MSG_NOSIGNAL);
                }
            } else if (record->kind == kReportMeasure) {
                // Only a measuring unpacker tells, once.
                if (job.measure == nullptr || measured || !(measured = MeasureOf(record->payload)))
                    spoiled = true;
            } else if (record->kind == kReportEntry || record->kind == kReportFolder) {
                // Only a listing unpacker tells, and the listener must take it.
                if (!job.map || !job.map(record->kind, record->payload))
                    spoiled = true;
            } else if (record->kind == kReportResult) {
                // ResultCode gives nothing for a payload that is no extraction code, which spoils
                // the report just below.
                result = ResultCode(record->payload);
                // A measure that ends well has told what it measured.
                if (!result || (job.measure != nullptr && *result == kExtractOk && !measured))
                    spoiled = true;
            }
        }
        // The reader's own framing errors spoil the report too.
        spoiled = spoiled || reader.spoiled();
        // The child is killed at once, but reading goes on until end of file so the pipe drains;
        // End ignores repeats.
        if (spoiled)
            watch.End(Ended::kBrokeReport);
    }
    // Any spoil gives no result, even when a well-formed result record arrived.
    return spoiled ? std::nullopt : result;
}

// Collects the unpacker, ending it if it lingers. Returns its wait status.
int Collect(pid_t pid, Watch& watch) {
    // The grace starts only once the report has closed, so a slow but reporting unpacker is never
    // counted as lingering.
    const auto grace = Clock::now() + kExitGrace;
    int status = 0;
    for (;;) {
        // WNOHANG keeps the loop awake so Watch still enforces stop and deadline while waiting; a
        // waitpid error other than EINTR also ends the loop.
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR))
            return status;
        // Check comes first, so a stop or overrun outranks lingering. After any kill the loop
        // continues, every 10 ms (50 000 / 5 µs), until the child is reaped.
        if (!watch.Check() && Clock::now() > grace)
            watch.End(Ended::kLingered);
        ::usleep(kTickMs * 1000 / 5);
    }
}

// The Watch's reason wins over the wait status, which after its kill would only show SIGKILL.
std::string HowItEnded(int status, Ended ended) {
    if (ended == Ended::kStopped)
        return "the unpacker was stopped";
    if (ended == Ended::kOverran)
        return "the unpacker ran twice its CPU time without ending";
    if (ended == Ended::kBrokeReport)
        return "the unpacker broke its report";
    if (ended == Ended::kLingered)
        return "the unpacker closed its report but did not end";
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        return "the unpacker ended by signal " + std::to_string(signal) + " (" +
               (signal == SIGXCPU ? "out of CPU time" : ::strsignal(signal)) + ")";
    }
    // Shows -1 when the status is neither an exit nor a signal.
    return "the unpacker ended without a result (exit status " +
           std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")";
}

}  // namespace

// Candidates are tried in order and returned normalised; e.g. /opt/x/bin/app yields
// /opt/x/bin/varkoth-unpack, else /opt/x/libexec/varkoth/varkoth-unpack.
std::string FindUnpacker(const std::string& exePath) {
    const std::filesystem::path folder = std::filesystem::path(exePath).parent_path();
    for (const std::filesystem::path& candidate :
         {folder / kUnpackerName, folder / ".." / "libexec" / "varkoth" / kUnpackerName}) {
        if (IsExecutableFile(candidate.string()))
            return candidate.lexically_normal().string();
    }
    return {};
}

std::string FindUnpacker() {
    std::error_code ec;
    // Any failure reading the link gives an empty path, the same as no unpacker found.
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : FindUnpacker(self.string());
}

OwnedFd OpenPackage(const std::string& path, std::FILE* diagnostics) {
    OwnedFd package(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    // Any open non-folder is accepted; an open failure and a folder both give the same cannot-open
    // text with error 0.
    if (package.ok() && ::fstat(package.get(), &st) == 0 && !S_ISDIR(st.st_mode))
        return package;
    Say(diagnostics, FailureText(kExtractCannotOpenInput, 0, {}));
    return OwnedFd();
}

// Only these options are copied; every other field keeps its default, so nothing is held, arriving
// or limited in output.
UnpackerJob ReadingJob(const ExtractOptions& options, int package) {
    UnpackerJob job;
    job.options.unpacker = options.unpacker;
    job.options.memoryBytes = options.memoryBytes;
    job.options.cpuSeconds = options.cpuSeconds;
    job.options.diagnostics = options.diagnostics;
    job.options.stop = options.stop;
    job.package = package;
    return job;
}

int RunUnpacker(const UnpackerJob& given) {
    // Copied so a located program path can be filled in without touching the caller's job.
    UnpackerJob job = given;
    if (job.options.unpacker.empty())
        job.options.unpacker = FindUnpacker();
    if (job.options.unpacker.empty()) {
        Say(job.options.diagnostics, FailureText(kExtractOtherError, ENOENT,
                                                 "the unpacker " + std::string(kUnpackerName) +
                                                     " is not installed with this program"));
        return kExtractOtherError;
    }
    int pipeEnds[2];
    // Close-on-exec on both ends: the child receives the write end only through Start's placed
    // copy.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
        Say(job.options.diagnostics, FailureText(kExtractOtherError, errno, "cannot make a pipe"));
        return kExtractOtherError;
    }
    OwnedFd readEnd(pipeEnds[0]);
    OwnedFd writeEnd(pipeEnds[1]);
    int verdictEnds[2] = {-1, -1};
    // The socket pair exists only for a held job; otherwise both ends stay -1 and Start places no
    // verdict descriptor.
    if (job.options.place &&
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, verdictEnds) != 0) {
        Say(job.options.diagnostics,
            FailureText(kExtractOtherError, errno, "cannot make a socket pair"));
        return kExtractOtherError;
    }
    OwnedFd verdictOurs(verdictEnds[0]);
    OwnedFd verdictTheirs(verdictEnds[1]);
    const pid_t pid = Start(job, writeEnd.get(), verdictTheirs.get());
    if (pid < 0) {
        const int error = errno;
        Say(job.options.diagnostics,
            FailureText(
                kExtractOtherError, error,
                "cannot start the unpacker " + job.options.unpacker + ": " + std::strerror(error)));
        return kExtractOtherError;
    }
    writeEnd.Close();  // the report ends when the unpacker's copy closes
    // After this the child holds the only copy of its socket end.
    verdictTheirs.Close();
    Watch watch(pid, job);
    std::optional<DeclaredContent> measured;
    // Relay runs before Collect, so the pipe keeps draining and a child writing a large report is
    // not left blocked on a full pipe.
    const std::optional<int> result = Relay(readEnd.get(), job, verdictOurs.get(), watch, measured);
    const int status = Collect(pid, watch);
    // Success needs a result, no Watch reason, a normal exit and an exit code equal to the result;
    // e.g. result 0 with exit 1 gives kExtractOtherError.
    if (result && watch.ended() == Ended::kNot && WIFEXITED(status) &&
        WEXITSTATUS(status) == *result) {
        // measured is set here: Relay spoils a measure whose successful result came without one.
        if (job.measure != nullptr && *result == kExtractOk)
            *job.measure = *measured;
        return *result;
    }
    Say(job.options.diagnostics,
        FailureText(kExtractOtherError, 0, HowItEnded(status, watch.ended())));
    return kExtractOtherError;
}

}  // namespace varkoth
