/*
 * Sandboxes the calling process with Landlock through raw system calls. It asks the kernel for its
 * ABI version and builds a ruleset that handles every file-system right that version knows, plus
 * TCP and scoping where offered. It then grants only the rights the plan names beneath its open
 * folders and paths, and restricts the process. A right the ruleset handles but no rule grants is
 * refused afterwards, so adding bits to HandledFsRights narrows what the process may do.
 */
#include "archive/landlock_ruleset.h"

#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

#include "platform/owned_fd.h"

namespace varkoth {

namespace {

// Rights of ABIs newer than the oldest header this builds with (Debian 12's
// describes ABI 2).
constexpr std::uint64_t kFsTruncate = 1ULL << 14;  // ABI 3
constexpr std::uint64_t kFsIoctlDev = 1ULL << 15;  // ABI 5
constexpr std::uint64_t kNetBindTcp = 1ULL << 0;   // ABI 4
constexpr std::uint64_t kNetConnectTcp = 1ULL << 1;
constexpr std::uint64_t kScopeAbstractUnixSocket = 1ULL << 0;  // ABI 6
constexpr std::uint64_t kScopeSignal = 1ULL << 1;

// The kernel's ruleset attribute, grown field by field with the ABI; the
// size handed over says which fields this kernel reads.
struct RulesetAttr {
    std::uint64_t handledAccessFs = 0;
    std::uint64_t handledAccessNet = 0;
    std::uint64_t scoped = 0;
};

std::uint64_t HandledFsRights(int abi) {
    // MAKE_SYM is the highest ABI 1 bit, so shifting it up one and subtracting one sets it and
    // every lower bit.
    std::uint64_t rights = (LANDLOCK_ACCESS_FS_MAKE_SYM << 1) - 1;  // ABI 1: bits 0 to 12
    if (abi >= 2)
        rights |= LANDLOCK_ACCESS_FS_REFER;
    if (abi >= 3)
        rights |= kFsTruncate;
    if (abi >= 5)
        rights |= kFsIoctlDev;
    return rights;
}

constexpr std::uint64_t kWriteBeneath =
    LANDLOCK_ACCESS_FS_READ_DIR | LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_FILE |
    LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG | LANDLOCK_ACCESS_FS_REMOVE_DIR;

bool AddRule(int ruleset, int fd, std::uint64_t rights) {
    landlock_path_beneath_attr rule{};
    rule.allowed_access = rights;
    rule.parent_fd = fd;
    return ::syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0) == 0;
}

}  // namespace

int LandlockAbi() {
    const long abi =
        ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    // An error return, which is negative, is reported as 0, so callers test a single value for "no
    // Landlock".
    return abi > 0 ? static_cast<int>(abi) : 0;
}

bool RestrictWithLandlock(const LandlockPlan& plan) {
    const int abi = LandlockAbi();
    if (abi == 0)
        return false;
    RulesetAttr attr;
    attr.handledAccessFs = HandledFsRights(abi);
    // size tells the kernel how many leading fields to read. An ABI 3 kernel gets 8 bytes and only
    // the file-system mask, an ABI 5 kernel 16, and an ABI 6 kernel all 24.
    std::size_t size = sizeof(std::uint64_t);
    if (abi >= 4) {
        attr.handledAccessNet = kNetBindTcp | kNetConnectTcp;
        size += sizeof(std::uint64_t);
    }
    if (abi >= 6) {
        attr.scoped = kScopeAbstractUnixSocket | kScopeSignal;
        size += sizeof(std::uint64_t);
    }
    OwnedFd ruleset(static_cast<int>(::syscall(SYS_landlock_create_ruleset, &attr, size, 0)));
    if (!ruleset.ok())
        return false;
    // Folders set to -1 are skipped. Any rule that fails returns before restrict_self, leaving the
    // process unrestricted.
    for (int folder : {plan.writableFolder, plan.secondWritableFolder})
        if (folder >= 0 && !AddRule(ruleset.get(), folder, kWriteBeneath))
            return false;
    if (plan.readableFolder >= 0 &&
        !AddRule(ruleset.get(), plan.readableFolder,
                 LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR))
        return false;
    for (const std::string& path : plan.readablePaths) {
        // O_PATH opens the file or folder only as a rule anchor. A path that does not open is
        // skipped rather than failing the plan.
        OwnedFd target(::open(path.c_str(), O_PATH | O_CLOEXEC));
        if (target.ok() && !AddRule(ruleset.get(), target.get(), LANDLOCK_ACCESS_FS_READ_FILE))
            return false;
    }
    return ::syscall(SYS_landlock_restrict_self, ruleset.get(), 0) == 0;
}

}  // namespace varkoth
