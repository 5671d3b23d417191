// The entry names an unpacking reports (ExtractOptions::diagnostics, one a
// line), kept in memory, and whether they hold the game executable at the
// package's top: what a run asks before the unpacked files go in place. On
// the thread that unpacks.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace varkoth {

class PackageNames {
  public:
    PackageNames();
    ~PackageNames();
    PackageNames(const PackageNames&) = delete;
    PackageNames& operator=(const PackageNames&) = delete;

    // Where the unpacking writes its names; null when no memory stream could
    // be made (then no name is known).
    std::FILE* file() const { return file_; }
    // Whether an entry named exeName sits at the package's top.
    bool HoldExecutable(const std::string& exeName);

  private:
    char* text_ = nullptr;
    std::size_t size_ = 0;
    std::FILE* file_;
};

}  // namespace varkoth
