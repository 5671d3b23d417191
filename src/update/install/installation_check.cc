/*
 * Checks listed files under one folder in one of two ways: CheckSizes does a single no-follow stat
 * per file, and VerifyFiles reads and SHA-256 hashes each file. VerifyFiles builds one Verify and
 * starts helper threads; each helper pulls the next unclaimed list index from a shared atomic
 * counter, and the calling thread works the list too. Faults are collected under a mutex and
 * sorted into list order at the end. Only the calling thread reports progress, from a byte count
 * that all threads add to, both while hashing and while it waits for the helpers and joins them.
 */
#include "update/install/installation_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/digest.h"
#include "platform/owned_fd.h"

namespace varkoth {

namespace {

using Clock = std::chrono::steady_clock;

// Reads this large keep the hashing, not the system calls, the cost.
constexpr std::size_t kReadBytes = 1 << 20;
// Both the rate limit on progress reports and the longest wait between two reports while the
// calling thread waits for the helpers.
constexpr auto kProgressEvery = std::chrono::milliseconds(100);

// O_DIRECTORY makes a path that is no folder fail to open; Check and CheckSizes then report every
// listed file as missing.
OwnedFd OpenFolder(const std::string& folder) {
    return OwnedFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// What the threads of one verify share.
class Verify {
  public:
    Verify(const std::string& folder, const FileList& list, const VerifyOptions& options)
        : folder_(OpenFolder(folder)), list_(list), options_(options) {}

    // Takes files until none is left or the verify is stopped. The calling
    // thread also tells the progress.
    void Work(bool calling) {
        const std::unique_ptr<char[]> buffer(new char[kReadBytes]);
        // fetch_add hands each index to exactly one thread, and Stopped is tested first, so no
        // index is claimed once the stop flag is set.
        for (std::size_t i; !Stopped() && (i = next_.fetch_add(1)) < list_.files.size();) {
            if (const auto fault = Check(list_.files[i], buffer.get(), calling)) {
                std::lock_guard lock(mutex_);
                broken_.push_back({i, *fault});
            }
        }
    }

    // The calling thread, once its own work is done: tells the progress
    // until the helpers are done too.
    void WaitFor(std::vector<std::thread>& helpers) {
        std::unique_lock lock(mutex_);
        // The lock is dropped while telling, so HelperDone is not held up by the progress
        // callback; wait_for wakes on the last HelperDone or after 100 ms, whichever comes first.
        while (doneHelpers_ < helpers.size()) {
            lock.unlock();
            Tell();
            lock.lock();
            changed_.wait_for(lock, kProgressEvery, [&] { return doneHelpers_ == helpers.size(); });
        }
        lock.unlock();
        // Joining here, before VerifyFiles returns, matters because the helpers hold a reference
        // to the Verify on its stack.
        for (std::thread& helper : helpers)
            helper.join();
    }

    void HelperDone() {
        std::lock_guard lock(mutex_);
        ++doneHelpers_;
        changed_.notify_all();
    }

    bool Stopped() const { return options_.stop != nullptr && options_.stop->load(); }

    // Called once, after every helper is joined, so broken_ needs no lock; sorting by index
    // restores list order whatever order threads finished in, and the move leaves broken_ empty.
    std::vector<BrokenFile> Broken() {
        std::sort(broken_.begin(), broken_.end(),
                  [](const BrokenFile& a, const BrokenFile& b) { return a.index < b.index; });
        return std::move(broken_);
    }

    // Tells the share done when it changed and the last telling is old
    // enough (or always, at the end).
    void Tell(bool end = false) {
        if (!options_.progress)
            return;
        const auto now = Clock::now();
        if (!end && now - lastTold_ < kProgressEvery)
            return;
        lastTold_ = now;
        const std::uint64_t total = list_.totalBytes;
        const std::uint64_t done = std::min(done_.load(), total);
        // Truncated: 1,500 of 4,000 bytes gives 37. A total of 0 counts as done. done_ is clamped
        // above because it can exceed the total when a file grew while being read.
        const int percent =
            end || total == 0
                ? 100
                : static_cast<int>(static_cast<double>(done) * 100 / static_cast<double>(total));
        // told_ starts at -1, so the first report is always made; Tell(true) sends nothing more
        // when 100 was already told.
        if (percent != told_)
            options_.progress(told_ = percent);
    }

  private:
    std::optional<FileFault> Check(const ListedFile& file, char* buffer, bool calling) {
        // Non-blocking, so that a FIFO where the file goes cannot hold the
        // open; it is no regular file and fails below.
        const OwnedFd fd(folder_.ok() ? ::openat(folder_.get(), file.name.c_str(),
                                                 O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)
                                      : -1);
        struct stat st {};
        // ELOOP is what O_NOFOLLOW gives for a link and ENOTDIR a path part that is no folder;
        // both count as missing like an absent file, while other errors such as EACCES mean
        // unreadable.
        if (!fd.ok())
            return errno == ENOENT || errno == ENOTDIR || errno == ELOOP || !folder_.ok()
                       ? FileFault::kMissing
                       : FileFault::kUnreadable;
        if (::fstat(fd.get(), &st) != 0)
            return FileFault::kUnreadable;
        if (!S_ISREG(st.st_mode))
            return FileFault::kMissing;
        const auto size = static_cast<std::uint64_t>(st.st_size);
        if (size != file.size) {
            // The listed size is counted as done so the progress still reaches the share a whole
            // read would have given.
            done_.fetch_add(file.size);
            return size < file.size ? FileFault::kShort : FileFault::kLong;
        }
        ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
        Digest digest(DigestKind::kSha256);
        // Counted apart from the stat size, since the file may change between the fstat and the
        // reads.
        std::uint64_t read = 0;
        for (;;) {
            const ssize_t n = ::read(fd.get(), buffer, kReadBytes);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return FileFault::kUnreadable;
            if (n == 0)
                break;
            digest.Update({buffer, static_cast<std::size_t>(n)});
            read += static_cast<std::uint64_t>(n);
            done_.fetch_add(static_cast<std::uint64_t>(n));
            // Tested after every chunk, so a stop ends even a long file within one buffer's read;
            // the caller drops the whole result then.
            if (Stopped())
                return std::nullopt;
            if (calling)
                Tell();
        }
        // A file that changed while it was read is as broken as one that
        // differed before.
        if (read != file.size)
            return read < file.size ? FileFault::kShort : FileFault::kLong;
        const std::string expected(
            HexText({reinterpret_cast<const char*>(file.sha256.data()), file.sha256.size()}));
        return digest.HexDigest() == expected ? std::nullopt
                                              : std::optional<FileFault>(FileFault::kChanged);
    }

    const OwnedFd folder_;
    const FileList& list_;
    const VerifyOptions& options_;
    std::atomic<std::size_t> next_{0};
    std::atomic<std::uint64_t> done_{0};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t doneHelpers_ = 0;     // guarded by mutex_
    std::vector<BrokenFile> broken_;  // guarded by mutex_
    Clock::time_point lastTold_{};    // the calling thread's
    int told_ = -1;                   // the calling thread's
};

}  // namespace

const char* FaultName(FileFault fault) {
    switch (fault) {
        case FileFault::kMissing:
            return "missing";
        case FileFault::kShort:
            return "short";
        case FileFault::kLong:
            return "long";
        case FileFault::kChanged:
            return "changed";
        case FileFault::kUnreadable:
            return "unreadable";
    }
    return "unknown";
}

// A folder that cannot be opened makes every listed file missing; a file longer than listed is not
// reported.
std::vector<BrokenFile> CheckSizes(const std::string& folder, const FileList& list) {
    std::vector<BrokenFile> broken;
    const OwnedFd dir = OpenFolder(folder);
    for (std::size_t i = 0; i < list.files.size(); ++i) {
        const ListedFile& file = list.files[i];
        struct stat st {};
        if (!dir.ok() || ::fstatat(dir.get(), file.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode))
            broken.push_back({i, FileFault::kMissing});
        else if (static_cast<std::uint64_t>(st.st_size) < file.size)
            broken.push_back({i, FileFault::kShort});
    }
    return broken;
}

std::optional<std::vector<BrokenFile>> VerifyFiles(const std::string& folder, const FileList& list,
                                                   const VerifyOptions& options) {
    Verify verify(folder, list, options);
    // hardware_concurrency may give 0; the clamp turns that into 1 and caps at 4, so 8 cores give
    // 4 threads.
    const int cores = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
    // No more threads than files and at least one: 2 files with 4 threads asked run 2 threads, the
    // calling one plus one helper; an empty list runs on the calling thread alone.
    const std::size_t threads = std::min<std::size_t>(
        static_cast<std::size_t>(options.threads > 0 ? options.threads : cores),
        std::max<std::size_t>(list.files.size(), 1));
    std::vector<std::thread> helpers;
    for (std::size_t t = 1; t < threads; ++t) {
        try {
            helpers.emplace_back([&verify] {
                verify.Work(false);
                verify.HelperDone();
            });
        } catch (const std::system_error&) {
            break;  // fewer threads: the files still all get taken
        }
    }
    verify.Tell(false);
    verify.Work(true);
    verify.WaitFor(helpers);
    // A stop drops whatever was found and skips the final 100.
    if (verify.Stopped())
        return std::nullopt;
    verify.Tell(true);
    return verify.Broken();
}

}  // namespace varkoth
