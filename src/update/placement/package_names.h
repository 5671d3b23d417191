// Whether an unpacking's entry names (ExtractOptions::diagnostics, one a
// line) hold the game executable at the package's top: what a run asks
// before the unpacked files go in place. The names are looked at as they
// come and not kept, so a package of deep or many names costs the launcher
// one name's memory. On the thread that unpacks.
#pragma once

#include <cstdio>
#include <string>

namespace varkoth {

class PackageNames {
  public:
    explicit PackageNames(std::string exeName);
    ~PackageNames();
    PackageNames(const PackageNames&) = delete;
    PackageNames& operator=(const PackageNames&) = delete;

    // Where the unpacking writes its names; null when no stream could be
    // made (then no name is heard).
    std::FILE* file() const { return file_; }
    // Whether an entry named the executable sat at the package's top.
    bool HeardExecutable();

  private:
    void Hear(const char* data, std::size_t size);
    void EndLine();

    std::string exeName_;
    std::string line_;
    bool overlong_ = false;  // the line passed kMaxLine: no single name of ours
    bool heard_ = false;
    std::FILE* file_ = nullptr;
};

}  // namespace varkoth
