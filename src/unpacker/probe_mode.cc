/*
 * Runs the tests' probes inside the box. kSpin spins forever, the capabilities probe reports any
 * capability still held, and the others try to create a new file or read one at probePath. It
 * returns kExtractOk when the action succeeds, and otherwise an error code with the errno text.
 */
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "archive/extract_result.h"
#include "platform/owned_fd.h"
#include "unpacker/modes.h"

namespace varkoth::unpacker {

namespace {

// The capability sets that are not empty, by name.
std::string CapabilitiesHeld() {
    std::string held;
    // A version 3 header with pid 0 asks about this process. The data comes as
    // _LINUX_CAPABILITY_U32S_3 32-bit words per set.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct sets[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, sets) != 0)
        return "unknown (capget failed)";
    __u32 effective = 0, permitted = 0, inheritable = 0;
    // The words are ORed so that a capability in either word marks its set as held.
    for (const __user_cap_data_struct& set : sets) {
        effective |= set.effective;
        permitted |= set.permitted;
        inheritable |= set.inheritable;
    }
    // For example, if only the permitted set is non-empty, held is " permitted". An empty string
    // means no set is held.
    held += effective != 0 ? " effective" : "";
    held += permitted != 0 ? " permitted" : "";
    held += inheritable != 0 ? " inheritable" : "";
    bool bounding = false;
    bool ambient = false;
    // PR_CAPBSET_READ turns negative past the last capability the kernel knows, which ends the
    // loop. A result of 1 means that capability is in the bounding set.
    for (unsigned long cap = 0; ::prctl(PR_CAPBSET_READ, cap, 0, 0, 0) >= 0; ++cap) {
        bounding = bounding || ::prctl(PR_CAPBSET_READ, cap, 0, 0, 0) == 1;
        ambient = ambient || ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_IS_SET, cap, 0, 0) == 1;
    }
    held += bounding ? " bounding" : "";
    held += ambient ? " ambient" : "";
    return held;
}

}  // namespace

int Probe(const UnpackerCommand& command, ReportWriter& report) {
    if (command.probe == UnpackerProbe::kSpin) {
        // volatile keeps the counting loop from being optimised away, so the probe never returns.
        volatile unsigned long turns = 0;
        for (;;)
            turns = turns + 1;
    }
    if (command.probe == UnpackerProbe::kCapabilities) {
        const std::string held = CapabilitiesHeld();
        if (held.empty())
            return kExtractOk;
        report.Text(FailureText(kExtractOtherError, EPERM, "probe: capabilities held:" + held));
        return kExtractOtherError;
    }
    const bool write = command.probe == UnpackerProbe::kWrite;
    // Writing uses O_EXCL and O_NOFOLLOW: the probe must create a new file and cannot pass through
    // a link at the final name.
    OwnedFd fd(write ? ::open(command.probePath.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)
                     : ::open(command.probePath.c_str(), O_RDONLY | O_CLOEXEC));
    char byte = 'x';
    const bool done =
        fd.ok() && (write ? ::write(fd.get(), &byte, 1) == 1 : ::read(fd.get(), &byte, 1) >= 0);
    if (done)
        return kExtractOk;
    // errno is saved before strerror and the report can change it. It comes from open, or from the
    // write or read when open succeeded.
    const int error = errno;
    // A failed write reports that it cannot create output; a failed read reports that it cannot
    // open input.
    const int code = write ? kExtractCannotCreateOutput : kExtractCannotOpenInput;
    report.Text(FailureText(code, error, std::string("probe: ") + std::strerror(error)));
    return code;
}

}  // namespace varkoth::unpacker
