/*
 * Collects the entry names an unpacking writes to a growing in-memory stream, and scans them
 * afterwards for a single-element path equal to the executable's name.
 */
#include "update/package_names.h"

#include <algorithm>
#include <cstdlib>

#include "archive/output_folder.h"

namespace varkoth {

PackageNames::PackageNames() : file_(::open_memstream(&text_, &size_)) {}

PackageNames::~PackageNames() {
    if (file_ != nullptr)
        std::fclose(file_);
    // The stream's buffer stays with this object after fclose, so it is freed only after the
    // stream is closed.
    std::free(text_);
}

bool PackageNames::HoldExecutable(const std::string& exeName) {
    if (file_ == nullptr)
        return false;
    // Only after a flush do text_ and size_ cover everything written so far.
    std::fflush(file_);
    std::string_view names(text_, size_);
    while (!names.empty()) {
        // A last name with no newline ends at the end of the text.
        const std::size_t end = std::min(names.find('\n'), names.size());
        const auto elements = EntryPathElements(names.substr(0, end));
        if (elements && elements->size() == 1 && elements->front() == exeName)
            return true;
        names.remove_prefix(std::min(end + 1, names.size()));
    }
    return false;
}

}  // namespace varkoth
