#include "archive/unpacker_confinement.h"

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <csignal>
#include <vector>

#include "archive/landlock_ruleset.h"

namespace varkoth {

namespace {

// Room for the protocol's descriptors, the folders held open on the way to
// an entry and the file being written.
constexpr rlim_t kOpenFiles = 32;
// Between SIGXCPU and the kernel's SIGKILL.
constexpr rlim_t kCpuGrace = 5;

// Where shared libraries and their data (character set modules, the
// loader's cache) live; everything the unpacker loads is loaded already, so
// this only serves code that loads more on its own.
const std::vector<std::string> kLibraryPaths = {
    "/usr/lib", "/usr/lib64", "/usr/local/lib", "/lib", "/lib64", "/etc/ld.so.cache",
};

// Lowers a limit to value (never above the hard limit already in force).
bool Limit(int resource, rlim_t soft, rlim_t hard) {
    rlimit current{};
    if (::getrlimit(resource, &current) != 0)
        return false;
    if (current.rlim_max != RLIM_INFINITY) {
        hard = std::min(hard, current.rlim_max);
        soft = std::min(soft, hard);
    }
    const rlimit wanted{soft, hard};
    return ::setrlimit(resource, &wanted) == 0;
}

rlim_t AsLimit(std::uint64_t value) {
    return value >= RLIM_INFINITY ? RLIM_INFINITY : static_cast<rlim_t>(value);
}

// Empties every capability set. The bounding set can be emptied only by a
// process that holds CAP_SETPCAP (a launcher run as root); any other holds no
// capability to lose, and can gain none, as it executes nothing.
bool DropCapabilities() {
    if (::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0 && errno != EINVAL)
        return false;
    for (unsigned long cap = 0; ::prctl(PR_CAPBSET_READ, cap, 0, 0, 0) >= 0; ++cap)
        if (::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0 && errno != EPERM)
            return false;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct sets[_LINUX_CAPABILITY_U32S_3] = {};
    return ::syscall(SYS_capset, &header, sets) == 0;
}

void CloseFrom(int first) {
    if (::close_range(static_cast<unsigned>(first), ~0U, 0) == 0)
        return;
    rlimit files{};
    const long top = ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY
                         ? static_cast<long>(files.rlim_cur)
                         : 65536;
    for (long fd = first; fd < top; ++fd)
        ::close(static_cast<int>(fd));
}

}  // namespace

std::string Confine(const Confinement& c) {
    CloseFrom(c.keepFds);
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return "no new privileges";
    if (!DropCapabilities())
        return "capabilities";
    if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0)
        return "not dumpable";
    if (!Limit(RLIMIT_CORE, 0, 0))
        return "core file limit";
    if (!Limit(RLIMIT_NOFILE, kOpenFiles, kOpenFiles))
        return "open file limit";
    if (!Limit(RLIMIT_AS, AsLimit(c.memoryBytes), AsLimit(c.memoryBytes)))
        return "address space limit";
    if (!Limit(RLIMIT_FSIZE, AsLimit(c.fileBytes), AsLimit(c.fileBytes)))
        return "file size limit";
    const rlim_t cpu = AsLimit(c.cpuSeconds);
    if (!Limit(RLIMIT_CPU, cpu, cpu >= RLIM_INFINITY - kCpuGrace ? RLIM_INFINITY : cpu + kCpuGrace))
        return "CPU time limit";
    std::signal(SIGXFSZ, SIG_IGN);
    LandlockPlan plan;
    plan.writableFolder = c.writableFolder;
    plan.secondWritableFolder = c.secondWritableFolder;
    plan.readableFolder = c.readableFolder;
    plan.readablePaths = kLibraryPaths;
    RestrictWithLandlock(plan);
    return {};
}

}  // namespace varkoth
