/*
 * Applies a delta package by opening the package, the base folder and the output folder, handing
 * the three descriptors to the unpacker process, and waiting for its code. Output folders made
 * along the way are removed again afterwards; removal only succeeds where they stayed empty.
 */
#include "archive/apply_delta_package.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "archive/output_folder.h"
#include "archive/unpacker_process.h"
#include "platform/owned_fd.h"

namespace varkoth {

int ApplyDeltaPackage(const std::string& outputFolder, const std::string& baseFolder,
                      const std::string& packagePath, const ExtractOptions& options) {
    const OwnedFd package = OpenPackage(packagePath, options.diagnostics);
    if (!package.ok())
        return kExtractCannotOpenInput;
    // The base is opened as a folder descriptor, so the unpacker reaches sources only through it
    // and never by path.
    const OwnedFd base(::open(baseFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!base.ok()) {
        if (options.diagnostics != nullptr)
            std::fputs(
                FailureText(kExtractCannotOpenInput, errno, "no base folder " + baseFolder).c_str(),
                options.diagnostics);
        return kExtractCannotOpenInput;
    }
    std::vector<std::string> made;
    const OwnedFd output = OpenOrMakeFolder(outputFolder, &made);

    UnpackerJob job;
    job.options = options;
    job.package = package.get();
    job.outputFolder = output.get();
    job.baseFolder = base.get();
    // The byte bound handed on is the smaller of the caller's limit and the free space that
    // FreeBytes reports for the output folder.
    job.options.outputBytes = std::min(options.outputBytes, FreeBytes(output.get()));
    if (!job.options.place)
        job.options.place = [] { return true; };
    const int code = RunUnpacker(job);

    // Deepest folders go first: rmdir fails on any folder that still holds something, so only
    // folders left empty disappear.
    for (auto it = made.rbegin(); it != made.rend(); ++it)
        ::rmdir(it->c_str());
    return code;
}

}  // namespace varkoth
