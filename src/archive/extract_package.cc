#include "archive/extract_package.h"

#include <unistd.h>

#include <algorithm>
#include <string_view>

#include "archive/output_folder.h"
#include "archive/unpacker_process.h"
#include "platform/owned_fd.h"

namespace varkoth {

int ExtractPackage(const std::string& outputPrefix, const std::string& archivePath,
                   const ExtractOptions& options) {
    const OwnedFd input = OpenPackage(archivePath, options.diagnostics);
    if (!input.ok())
        return kExtractCannotOpenInput;
    // A folder that cannot be made fails the first entry with code 3, as an
    // entry's own folder does; an empty package needs none.
    std::vector<std::string> made;
    OwnedFd output = OpenOrMakeFolder(outputPrefix, &made);
    OwnedFd second;
    if (!options.secondOutputPrefix.empty()) {
        second = OpenOrMakeFolder(options.secondOutputPrefix, &made);
        if (!second.ok())
            output = OwnedFd();  // every entry then fails with code 3
    }

    UnpackerJob job;
    job.options = options;
    job.package = input.get();
    job.outputFolder = output.get();
    job.secondOutputFolder = second.get();
    job.options.outputBytes = std::min(options.outputBytes, FreeBytes(output.get()));
    if (second.ok())  // every byte lands twice, as a rule on one file system
        job.options.outputBytes =
            std::min(job.options.outputBytes,
                     std::min(FreeBytes(output.get()), FreeBytes(second.get())) / 2);
    const int code = RunUnpacker(job);

    // Folders made here that stayed empty go again (rmdir keeps any other).
    for (auto it = made.rbegin(); it != made.rend(); ++it)
        ::rmdir(it->c_str());
    return code;
}

int ExtractPackage(const std::string& outputPrefix, const std::string& archivePath,
                   std::FILE* diagnostics) {
    ExtractOptions options;
    options.diagnostics = diagnostics;
    return ExtractPackage(outputPrefix, archivePath, options);
}

int ExtractPackage(const std::string& outputPrefix, const std::string& archivePath) {
    return ExtractPackage(outputPrefix, archivePath, stdout);
}

}  // namespace varkoth
