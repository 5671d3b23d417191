// libvarkoth-fault.so: a library preloaded (LD_PRELOAD) into the processes of
// an update road under test, and only there; no shipped binary links or loads
// it. It counts every change the road makes below one folder (files made or
// truncated, writes, copies, renames, deletions, folders made, sizes, modes
// and times set, syncs) as one step, in a count all the road's processes
// share, and at the step a test names either ends the road's processes as a
// kill -9 would or fails that call with ENOSPC or EIO. Reads, and changes
// outside the folder, pass untouched.
//
// Beside the count it keeps, per file, how much of its data is known to be on
// the disk (FileRecord): writes, truncations, copies and clones into a file
// make it dirty from the byte they start at, fsync and fdatasync put the file
// on the disk, syncfs every file of its file system, sync every file. A test
// that cuts the power at a kill point drops what is not on the disk.
//
// The launcher starts its unpacker with an empty environment; the library
// carries its own settings (and itself) into every program the watched
// process starts with posix_spawn, so the count goes on in the unpacker.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <type_traits>

#include "fault_state.h"

using varkoth::crash::FaultAction;
using varkoth::crash::FaultState;
using varkoth::crash::FileRecord;
using varkoth::crash::kWhole;

namespace {

FaultState* g_state = nullptr;
char g_root[4096];
size_t g_rootLength = 0;
char g_skip[256];

template <typename F>
F Real(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

__attribute__((constructor)) void Attach() {
    const char* state = getenv(varkoth::crash::kStateVariable);
    const char* root = getenv(varkoth::crash::kRootVariable);
    const char* skip = getenv(varkoth::crash::kSkipVariable);
    if (state == nullptr || root == nullptr || root[0] != '/' || strlen(root) >= sizeof g_root)
        return;
    snprintf(g_skip, sizeof g_skip, "%s", skip != nullptr ? skip : "");
    snprintf(g_root, sizeof g_root, "%s", root);
    g_rootLength = strlen(g_root);
    while (g_rootLength > 1 && g_root[g_rootLength - 1] == '/')
        g_root[--g_rootLength] = '\0';
    auto realOpen = Real<int (*)(const char*, int, ...)>("open");
    int fd = realOpen(state, O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return;
    void* map = mmap(nullptr, sizeof(FaultState), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (map != MAP_FAILED)
        g_state = static_cast<FaultState*>(map);
}

// Once a kill point is reached, nothing of the road may change anything any
// more: a process that gets here waits for the kill it is owed.
[[noreturn]] void Hang() {
    for (;;)
        pause();
}

bool Below(const char* path) {
    if (strncmp(path, g_root, g_rootLength) != 0)
        return false;
    if (path[g_rootLength] != '/' && path[g_rootLength] != '\0')
        return false;
    if (g_skip[0] != '\0') {
        const char* slash = strrchr(path, '/');
        const char* name = slash != nullptr ? slash + 1 : path;
        if (strcmp(name, g_skip) == 0)
            return false;
    }
    return true;
}

// The whole path of an open descriptor, as the kernel names it.
bool FdPath(int fd, char* out, size_t size) {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, out, size - 1);
    if (n < 0)
        return false;
    out[n] = '\0';
    return true;
}

bool PathAt(int dirfd, const char* path, char* out, size_t size) {
    if (path == nullptr)
        return false;
    if (path[0] == '/') {
        snprintf(out, size, "%s", path);
        return true;
    }
    char base[4096];
    if (dirfd == AT_FDCWD) {
        if (getcwd(base, sizeof base) == nullptr)
            return false;
    } else if (!FdPath(dirfd, base, sizeof base)) {
        return false;
    }
    snprintf(out, size, "%s/%s", base, path);
    return true;
}

// One step of the road: 0 to go on, or the errno the call is to fail with.
int Step(const char* what, const char* path) {
    if (g_state->dead.load())
        Hang();
    const std::int64_t n = g_state->steps.fetch_add(1) + 1;
    if (n <= varkoth::crash::kTraceEntries)
        snprintf(g_state->trace[n - 1], sizeof g_state->trace[0], "%d %s %s", getpid(), what, path);
    if (g_state->action == FaultAction::kDiskFull) {
        // A full disk still lets files go.
        if (n < g_state->target || strcmp(what, "delete") == 0)
            return 0;
        if (g_state->hit.exchange(1) == 0)
            snprintf(g_state->hitStep, sizeof g_state->hitStep, "%s %s", what, path);
        return ENOSPC;
    }
    if (n != g_state->target)
        return 0;
    snprintf(g_state->hitStep, sizeof g_state->hitStep, "%s %s", what, path);
    g_state->hit.store(1);
    switch (g_state->action) {
        case FaultAction::kKill:
        case FaultAction::kPowerCut:
        case FaultAction::kPowerCutHalf:
            g_state->dead.store(1);
            // The whole process group: the launcher and its unpacker. A
            // confined unpacker may not signal its parent; it waits here and
            // the test ends the group.
            kill(0, SIGKILL);
            Hang();
        case FaultAction::kNoSpace:
            return ENOSPC;
        case FaultAction::kIoError:
            return EIO;
        case FaultAction::kCount:
        case FaultAction::kDiskFull:
            break;
    }
    return 0;
}

// watched, when given, is set when the path is below the folder.
int PathStep(const char* what, int dirfd, const char* path, bool* watched = nullptr) {
    if (g_state == nullptr)
        return 0;
    char full[8192];
    if (!PathAt(dirfd, path, full, sizeof full) || !Below(full))
        return 0;
    if (watched != nullptr)
        *watched = true;
    return Step(what, full);
}

int FdStep(const char* what, int fd, bool* watched = nullptr) {
    if (g_state == nullptr)
        return 0;
    char full[4096];
    if (!FdPath(fd, full, sizeof full) || !Below(full))
        return 0;
    if (watched != nullptr)
        *watched = true;
    return Step(what, full);
}

// What is on the disk: the records of the files the road changed.

class FilesLock {
  public:
    FilesLock() {
        while (g_state->filesLock.exchange(1, std::memory_order_acquire) != 0)
            sched_yield();
    }
    ~FilesLock() { g_state->filesLock.store(0, std::memory_order_release); }
    FilesLock(const FilesLock&) = delete;
    FilesLock& operator=(const FilesLock&) = delete;
};

// The record of the file; a file seen for the first time was on the disk
// whole. Null when the table is full. Under FilesLock.
FileRecord* RecordOf(const struct stat& st) {
    for (int i = 0; i < g_state->fileCount; ++i) {
        FileRecord& r = g_state->files[i];
        if (r.device == st.st_dev && r.inode == st.st_ino)
            return &r;
    }
    if (g_state->fileCount == varkoth::crash::kFileRecords) {
        g_state->filesOverflow = 1;
        return nullptr;
    }
    FileRecord& r = g_state->files[g_state->fileCount++];
    r = FileRecord{st.st_dev, st.st_ino, kWhole, 0};
    return &r;
}

bool RegularFile(int fd, struct stat& st) {
    return g_state != nullptr && fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// The file's data changes from byte `from` on (-1: at its file position).
void NoteData(int fd, off_t from) {
    struct stat st {};
    if (!RegularFile(fd, st))
        return;
    if (from < 0)
        from = (fcntl(fd, F_GETFL) & O_APPEND) != 0 ? st.st_size : lseek(fd, 0, SEEK_CUR);
    if (from < 0)
        return;
    FilesLock lock;
    if (FileRecord* r = RecordOf(st)) {
        r->durable = r->durable < from ? r->durable : from;
        r->changed = ++g_state->changes;
    }
}

// A file made or emptied: none of its data is on the disk yet.
void NoteEmptied(int fd) {
    struct stat st {};
    if (!RegularFile(fd, st))
        return;
    FilesLock lock;
    if (FileRecord* r = RecordOf(st))
        *r = FileRecord{st.st_dev, st.st_ino, 0, 0};
}

// After a sync that succeeded: the file (whole), or with fileSystem every
// file of its file system. A sync that ends after the kill point does not
// count: the power was cut before it was done.
void NoteSynced(int fd, bool fileSystem) {
    struct stat st {};
    if (g_state == nullptr || g_state->dead.load() != 0 || fstat(fd, &st) != 0)
        return;
    if (!fileSystem && !S_ISREG(st.st_mode))
        return;  // a folder's sync puts names on the disk, which are kept anyway
    FilesLock lock;
    for (int i = 0; i < g_state->fileCount; ++i) {
        FileRecord& r = g_state->files[i];
        if (r.device == st.st_dev && (fileSystem || r.inode == st.st_ino))
            r.durable = kWhole, r.changed = 0;
    }
}

int TwoPathStep(const char* what, int fromDir, const char* from, int toDir, const char* to) {
    if (g_state == nullptr)
        return 0;
    char a[8192], b[8192];
    const bool haveA = PathAt(fromDir, from, a, sizeof a);
    const bool haveB = PathAt(toDir, to, b, sizeof b);
    if (haveB && Below(b))
        return Step(what, b);
    if (haveA && Below(a))
        return Step(what, a);
    return 0;
}

bool Creates(int flags) {
    return (flags & (O_CREAT | O_TRUNC)) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

bool TakesMode(int flags) {
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

template <typename T>
T Fail(int error) {
    errno = error;
    if constexpr (std::is_pointer_v<T>)
        return nullptr;
    else
        return static_cast<T>(-1);
}

// posix_spawn's environment with this library and its settings added, so a
// started program (the unpacker) is watched too.
class SpawnEnvironment {
  public:
    explicit SpawnEnvironment(char* const envp[]) {
        int count = 0;
        while (envp != nullptr && envp[count] != nullptr && count < kMax - 8)
            entries_[count] = envp[count], ++count;
        const char* names[] = {"LD_PRELOAD", varkoth::crash::kStateVariable,
                               varkoth::crash::kRootVariable, varkoth::crash::kSkipVariable};
        for (const char* name : names) {
            const char* value = getenv(name);
            if (value == nullptr)
                continue;
            bool present = false;
            for (int i = 0; i < count; ++i)
                present = present || (strncmp(entries_[i], name, strlen(name)) == 0 &&
                                      entries_[i][strlen(name)] == '=');
            if (present)
                continue;
            snprintf(texts_[added_], sizeof texts_[0], "%s=%s", name, value);
            entries_[count++] = texts_[added_++];
        }
        entries_[count] = nullptr;
    }
    char* const* get() { return entries_; }

  private:
    static constexpr int kMax = 512;
    char* entries_[kMax + 1] = {};
    char texts_[4][4200] = {};
    int added_ = 0;
};

// A sync of fd's file, or with fileSystem of its file system, through real.
int Sync(int (*real)(int), const char* what, int fd, bool fileSystem) {
    if (int e = FdStep(what, fd))
        return Fail<int>(e);
    const int rc = real(fd);
    if (rc == 0)
        NoteSynced(fd, fileSystem);
    return rc;
}

// After an open that may have made or emptied a watched file.
int Opened(int fd, int flags, bool watched) {
    struct stat st {};
    if (watched && fd >= 0 && ((flags & O_TRUNC) != 0 || (fstat(fd, &st) == 0 && st.st_size == 0)))
        NoteEmptied(fd);
    return fd;
}

}  // namespace

// The mode an open() call passes after its flags, when they ask for one.
#define MODE_ARGUMENT(flags, mode)       \
    mode_t mode = 0;                     \
    if (TakesMode(flags)) {              \
        va_list modeArgs;                \
        va_start(modeArgs, flags);       \
        mode = va_arg(modeArgs, mode_t); \
        va_end(modeArgs);                \
    }

extern "C" {

int open(const char* path, int flags, ...) {
    MODE_ARGUMENT(flags, mode);
    bool watched = false;
    if (Creates(flags))
        if (int e = PathStep("create", AT_FDCWD, path, &watched))
            return Fail<int>(e);
    static auto real = Real<int (*)(const char*, int, ...)>("open");
    return Opened(real(path, flags, mode), flags, watched);
}

int open64(const char* path, int flags, ...) {
    MODE_ARGUMENT(flags, mode);
    return open(path, flags, mode);
}

int openat(int dirfd, const char* path, int flags, ...) {
    MODE_ARGUMENT(flags, mode);
    bool watched = false;
    if (Creates(flags))
        if (int e = PathStep("create", dirfd, path, &watched))
            return Fail<int>(e);
    static auto real = Real<int (*)(int, const char*, int, ...)>("openat");
    return Opened(real(dirfd, path, flags, mode), flags, watched);
}

int openat64(int dirfd, const char* path, int flags, ...) {
    MODE_ARGUMENT(flags, mode);
    return openat(dirfd, path, flags, mode);
}

int __open_2(const char* path, int flags) {
    return open(path, flags);
}
int __open64_2(const char* path, int flags) {
    return open(path, flags);
}
int __openat_2(int dirfd, const char* path, int flags) {
    return openat(dirfd, path, flags);
}
int __openat64_2(int dirfd, const char* path, int flags) {
    return openat(dirfd, path, flags);
}

int creat(const char* path, mode_t mode) {
    return open(path, O_CREAT | O_WRONLY | O_TRUNC, mode);
}
int creat64(const char* path, mode_t mode) {
    return creat(path, mode);
}

FILE* fopen(const char* path, const char* mode) {
    bool watched = false;
    if (strpbrk(mode, "wa+") != nullptr)
        if (int e = PathStep("create", AT_FDCWD, path, &watched))
            return Fail<FILE*>(e);
    static auto real = Real<FILE* (*)(const char*, const char*)>("fopen");
    FILE* file = real(path, mode);
    // What a stream writes passes no call seen here: a file it empties
    // counts as not on the disk until it is synced, whatever it then holds.
    if (file != nullptr)
        Opened(fileno(file), strchr(mode, 'w') != nullptr ? O_TRUNC : 0, watched);
    return file;
}
FILE* fopen64(const char* path, const char* mode) {
    return fopen(path, mode);
}

ssize_t write(int fd, const void* data, size_t size) {
    bool watched = false;
    if (int e = FdStep("write", fd, &watched))
        return Fail<ssize_t>(e);
    if (watched)
        NoteData(fd, -1);
    static auto real = Real<ssize_t (*)(int, const void*, size_t)>("write");
    return real(fd, data, size);
}

ssize_t pwrite(int fd, const void* data, size_t size, off_t offset) {
    bool watched = false;
    if (int e = FdStep("write", fd, &watched))
        return Fail<ssize_t>(e);
    if (watched)
        NoteData(fd, offset);
    static auto real = Real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    return real(fd, data, size, offset);
}
ssize_t pwrite64(int fd, const void* data, size_t size, off_t offset) {
    return pwrite(fd, data, size, offset);
}

ssize_t writev(int fd, const struct iovec* iov, int count) {
    bool watched = false;
    if (int e = FdStep("write", fd, &watched))
        return Fail<ssize_t>(e);
    if (watched)
        NoteData(fd, -1);
    static auto real = Real<ssize_t (*)(int, const struct iovec*, int)>("writev");
    return real(fd, iov, count);
}

ssize_t pwritev(int fd, const struct iovec* iov, int count, off_t offset) {
    bool watched = false;
    if (int e = FdStep("write", fd, &watched))
        return Fail<ssize_t>(e);
    if (watched)
        NoteData(fd, offset);
    static auto real = Real<ssize_t (*)(int, const struct iovec*, int, off_t)>("pwritev");
    return real(fd, iov, count, offset);
}

ssize_t copy_file_range(int in, off_t* inOffset, int out, off_t* outOffset, size_t size,
                        unsigned int flags) {
    bool watched = false;
    if (int e = FdStep("copy", out, &watched))
        return Fail<ssize_t>(e);
    if (watched)
        NoteData(out, outOffset != nullptr ? *outOffset : -1);
    static auto real =
        Real<ssize_t (*)(int, off_t*, int, off_t*, size_t, unsigned int)>("copy_file_range");
    return real(in, inOffset, out, outOffset, size, flags);
}

ssize_t sendfile(int out, int in, off_t* offset, size_t size) {
    bool watched = false;
    if (int e = FdStep("copy", out, &watched))
        return Fail<ssize_t>(e);
    if (watched)
        NoteData(out, -1);
    static auto real = Real<ssize_t (*)(int, int, off_t*, size_t)>("sendfile");
    return real(out, in, offset, size);
}
ssize_t sendfile64(int out, int in, off_t* offset, size_t size) {
    return sendfile(out, in, offset, size);
}

int ftruncate(int fd, off_t length) {
    bool watched = false;
    if (int e = FdStep("truncate", fd, &watched))
        return Fail<int>(e);
    if (watched)
        NoteData(fd, length);
    static auto real = Real<int (*)(int, off_t)>("ftruncate");
    return real(fd, length);
}
int ftruncate64(int fd, off_t length) {
    return ftruncate(fd, length);
}

int truncate(const char* path, off_t length) {
    bool watched = false;
    if (int e = PathStep("truncate", AT_FDCWD, path, &watched))
        return Fail<int>(e);
    if (watched) {
        static auto realOpen = Real<int (*)(const char*, int, ...)>("open");
        if (int fd = realOpen(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC); fd >= 0) {
            NoteData(fd, length);
            close(fd);
        }
    }
    static auto real = Real<int (*)(const char*, off_t)>("truncate");
    return real(path, length);
}

int fallocate(int fd, int mode, off_t offset, off_t length) {
    bool watched = false;
    if (int e = FdStep("allocate", fd, &watched))
        return Fail<int>(e);
    if (watched)
        NoteData(fd, offset);
    static auto real = Real<int (*)(int, int, off_t, off_t)>("fallocate");
    return real(fd, mode, offset, length);
}

int posix_fallocate(int fd, off_t offset, off_t length) {
    bool watched = false;
    if (int e = FdStep("allocate", fd, &watched))
        return e;
    if (watched)
        NoteData(fd, offset);
    static auto real = Real<int (*)(int, off_t, off_t)>("posix_fallocate");
    return real(fd, offset, length);
}

int fsync(int fd) {
    static auto real = Real<int (*)(int)>("fsync");
    return Sync(real, "sync", fd, false);
}

int fdatasync(int fd) {
    static auto real = Real<int (*)(int)>("fdatasync");
    return Sync(real, "sync", fd, false);
}

int syncfs(int fd) {
    static auto real = Real<int (*)(int)>("syncfs");
    return Sync(real, "syncfs", fd, true);
}

void sync() {
    static auto real = Real<void (*)()>("sync");
    real();
    if (g_state == nullptr || g_state->dead.load() != 0)
        return;
    FilesLock lock;
    for (int i = 0; i < g_state->fileCount; ++i)
        g_state->files[i].durable = kWhole, g_state->files[i].changed = 0;
}

// A clone replaces the file's data; it is no step (a copy that cannot clone
// copies instead), but the cloned data is not on the disk.
int ioctl(int fd, unsigned long request, ...) {
    va_list args;
    va_start(args, request);
    void* argument = va_arg(args, void*);
    va_end(args);
    static auto real = Real<int (*)(int, unsigned long, ...)>("ioctl");
    const int rc = real(fd, request, argument);
    if (rc == 0 && (request == FICLONE || request == FICLONERANGE)) {
        char full[4096];
        if (g_state != nullptr && FdPath(fd, full, sizeof full) && Below(full))
            NoteData(fd, 0);
    }
    return rc;
}

int fchmod(int fd, mode_t mode) {
    if (int e = FdStep("mode", fd))
        return Fail<int>(e);
    static auto real = Real<int (*)(int, mode_t)>("fchmod");
    return real(fd, mode);
}

int fchmodat(int dirfd, const char* path, mode_t mode, int flags) {
    if (int e = PathStep("mode", dirfd, path))
        return Fail<int>(e);
    static auto real = Real<int (*)(int, const char*, mode_t, int)>("fchmodat");
    return real(dirfd, path, mode, flags);
}

int chmod(const char* path, mode_t mode) {
    if (int e = PathStep("mode", AT_FDCWD, path))
        return Fail<int>(e);
    static auto real = Real<int (*)(const char*, mode_t)>("chmod");
    return real(path, mode);
}

int futimens(int fd, const struct timespec times[2]) {
    if (int e = FdStep("times", fd))
        return Fail<int>(e);
    static auto real = Real<int (*)(int, const struct timespec*)>("futimens");
    return real(fd, times);
}

int utimensat(int dirfd, const char* path, const struct timespec times[2], int flags) {
    if (int e = PathStep("times", dirfd, path))
        return Fail<int>(e);
    static auto real = Real<int (*)(int, const char*, const struct timespec*, int)>("utimensat");
    return real(dirfd, path, times, flags);
}

int rename(const char* from, const char* to) {
    if (int e = TwoPathStep("rename", AT_FDCWD, from, AT_FDCWD, to))
        return Fail<int>(e);
    static auto real = Real<int (*)(const char*, const char*)>("rename");
    return real(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
    if (int e = TwoPathStep("rename", fromDir, from, toDir, to))
        return Fail<int>(e);
    static auto real = Real<int (*)(int, const char*, int, const char*)>("renameat");
    return real(fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned int flags) {
    if (int e = TwoPathStep("rename", fromDir, from, toDir, to))
        return Fail<int>(e);
    static auto real = Real<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
    return real(fromDir, from, toDir, to, flags);
}

int link(const char* from, const char* to) {
    if (int e = PathStep("link", AT_FDCWD, to))
        return Fail<int>(e);
    static auto real = Real<int (*)(const char*, const char*)>("link");
    return real(from, to);
}

int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
    if (int e = PathStep("link", toDir, to))
        return Fail<int>(e);
    static auto real = Real<int (*)(int, const char*, int, const char*, int)>("linkat");
    return real(fromDir, from, toDir, to, flags);
}

int symlink(const char* target, const char* path) {
    if (int e = PathStep("link", AT_FDCWD, path))
        return Fail<int>(e);
    static auto real = Real<int (*)(const char*, const char*)>("symlink");
    return real(target, path);
}

int symlinkat(const char* target, int dirfd, const char* path) {
    if (int e = PathStep("link", dirfd, path))
        return Fail<int>(e);
    static auto real = Real<int (*)(const char*, int, const char*)>("symlinkat");
    return real(target, dirfd, path);
}

int unlink(const char* path) {
    if (int e = PathStep("delete", AT_FDCWD, path))
        return Fail<int>(e);
    static auto real = Real<int (*)(const char*)>("unlink");
    return real(path);
}

int unlinkat(int dirfd, const char* path, int flags) {
    if (int e = PathStep("delete", dirfd, path))
        return Fail<int>(e);
    static auto real = Real<int (*)(int, const char*, int)>("unlinkat");
    return real(dirfd, path, flags);
}

int rmdir(const char* path) {
    if (int e = PathStep("delete", AT_FDCWD, path))
        return Fail<int>(e);
    static auto real = Real<int (*)(const char*)>("rmdir");
    return real(path);
}

int remove(const char* path) {
    if (int e = PathStep("delete", AT_FDCWD, path))
        return Fail<int>(e);
    static auto real = Real<int (*)(const char*)>("remove");
    return real(path);
}

int mkdir(const char* path, mode_t mode) {
    if (int e = PathStep("mkdir", AT_FDCWD, path))
        return Fail<int>(e);
    static auto real = Real<int (*)(const char*, mode_t)>("mkdir");
    return real(path, mode);
}

int mkdirat(int dirfd, const char* path, mode_t mode) {
    if (int e = PathStep("mkdir", dirfd, path))
        return Fail<int>(e);
    static auto real = Real<int (*)(int, const char*, mode_t)>("mkdirat");
    return real(dirfd, path, mode);
}

int posix_spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                const posix_spawnattr_t* attr, char* const argv[], char* const envp[]) {
    static auto real =
        Real<int (*)(pid_t*, const char*, const posix_spawn_file_actions_t*,
                     const posix_spawnattr_t*, char* const*, char* const*)>("posix_spawn");
    if (g_state == nullptr)
        return real(pid, path, actions, attr, argv, envp);
    SpawnEnvironment env(envp);
    return real(pid, path, actions, attr, argv, env.get());
}

}  // extern "C"
