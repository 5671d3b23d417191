/*
 * Feeds an unpacking's diagnostics through a cookie stream whose write calls Hear. Hear builds one
 * line at a time, and EndLine judges each finished line against exeName_. HeardExecutable flushes
 * the stream and judges the last line.
 */
#include "update/placement/package_names.h"

#include <sys/types.h>

#include <utility>

#include "archive/output_folder.h"

namespace varkoth {

namespace {

// A longer line is no executable's name, however many "./" it starts with.
constexpr std::size_t kMaxLine = 64 * 1024;

}  // namespace

PackageNames::PackageNames(std::string exeName) : exeName_(std::move(exeName)) {
    cookie_io_functions_t io{};
    io.write = [](void* self, const char* data, std::size_t size) -> ssize_t {
        static_cast<PackageNames*>(self)->Hear(data, size);
        // Reporting every byte as taken keeps stdio from signalling a write error.
        return static_cast<ssize_t>(size);
    };
    // The cookie is this object's address, which is why copying is deleted.
    file_ = ::fopencookie(this, "w", io);
}

PackageNames::~PackageNames() {
    if (file_ != nullptr)
        std::fclose(file_);
}

void PackageNames::Hear(const char* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == '\n') {
            EndLine();
        } else if (line_.size() < kMaxLine) {
            // Characters past kMaxLine are dropped and the line is marked overlong.
            line_.push_back(data[i]);
        } else {
            overlong_ = true;
        }
    }
}

void PackageNames::EndLine() {
    // Once the executable is heard, later lines are no longer parsed; an overlong line is never
    // judged.
    if (!overlong_ && !heard_) {
        const auto elements = EntryPathElements(line_);
        heard_ = elements && elements->size() == 1 && elements->front() == exeName_;
    }
    line_.clear();
    overlong_ = false;
}

bool PackageNames::HeardExecutable() {
    if (file_ == nullptr)
        return false;
    std::fflush(file_);
    // Judges a last name that arrived without a newline.
    EndLine();
    return heard_;
}

}  // namespace varkoth
