// Unpacking into two folders in one pass: each entry's decoded blocks are
// written to a file in each destination (the base folder and the game run
// folder) under a temporary name beside its final name; Commit renames every
// file into place (after the package's digest has passed), Abandon removes
// them. So the decoded bytes are written once per destination and read back
// never.
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "archive/output_folder.h"
#include "write_behind.h"

namespace varkoth::prototype {

class TwoWayExtract {
  public:
    // With behind, the writing is left to its thread.
    explicit TwoWayExtract(std::vector<std::string> destinations, WriteBehind* behind = nullptr)
        : destinations_(std::move(destinations)), behind_(behind) {}

    void SetBehind(WriteBehind* behind) { behind_ = behind; }

    // Unpacks every entry; false (with failure) at the first error.
    bool Run(archive* reader) {
        std::uint64_t cur = 0;
        return RunRange(reader, cur, 0, UINT64_MAX);
    }

    // Unpacks the entries of index begin up to end (or the archive's end);
    // cur is the index of the reader's next entry, entries before begin are
    // skipped unread. false (with failure) at the first error.
    bool RunRange(archive* reader, std::uint64_t& cur, std::uint64_t begin, std::uint64_t end) {
        for (; cur < end; ++cur) {
            archive_entry* entry = nullptr;
            const int r = archive_read_next_header(reader, &entry);
            if (r == ARCHIVE_EOF)
                return true;
            if (r < ARCHIVE_WARN)
                return Fail(archive_error_string(reader));
            if (cur >= begin && !Entry(reader, entry))
                return false;
        }
        return true;
    }

    // Puts every unpacked file in place of its final name.
    bool Commit() {
        bool ok = true;
        for (const auto& [temp, final] : pending_)
            ok = ::rename(temp.c_str(), final.c_str()) == 0 && ok;
        pending_.clear();
        return ok;
    }

    void Abandon() {
        for (const auto& [temp, final] : pending_)
            ::unlink(temp.c_str());
        pending_.clear();
    }

    std::string failure;
    std::uint64_t bytes = 0;

  private:
    bool Fail(const char* why) {
        failure = why != nullptr ? why : "failure";
        return false;
    }

    bool MakeFolder(const std::string& path) {
        if (made_.count(path) != 0)
            return true;
        std::error_code ec;
        std::filesystem::create_directories(path, ec);
        made_.insert(path);
        return !ec;
    }

    bool Entry(archive* reader, archive_entry* entry) {
        const char* name = archive_entry_pathname_utf8(entry);
        const auto elements = EntryPathElements(name != nullptr ? name : "");
        if (!elements || elements->empty())
            return Fail("unsafe or empty entry name");
        std::string relative;
        for (std::size_t i = 0; i + 1 < elements->size(); ++i)
            relative += (*elements)[i] + "/";
        if (archive_entry_filetype(entry) == AE_IFDIR) {
            for (const std::string& d : destinations_)
                if (!MakeFolder(d + relative + elements->back()))
                    return Fail("cannot make a folder");
            return true;
        }
        std::vector<int> fds;
        for (const std::string& d : destinations_) {
            if (!MakeFolder(d + relative))
                return Fail("cannot make a folder");
            const std::string final = d + relative + elements->back();
            const std::string temp = d + relative + "." + elements->back() + ".unpacking";
            const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0)
                return Fail("cannot create a file");
            pending_.emplace_back(temp, final);
            fds.push_back(fd);
        }
        bool ok = true;
        for (;;) {
            const void* block = nullptr;
            std::size_t size = 0;
            la_int64_t offset = 0;
            const int r = archive_read_data_block(reader, &block, &size, &offset);
            if (r == ARCHIVE_EOF)
                break;
            if (r < ARCHIVE_WARN || r == ARCHIVE_WARN) {
                ok = Fail(archive_error_string(reader));
                break;
            }
            if (behind_ != nullptr) {
                behind_->Post(fds, offset, static_cast<const char*>(block), size);
                bytes += size;
                continue;
            }
            for (int fd : fds)
                for (std::size_t done = 0; ok && done < size;) {
                    const ssize_t w = ::pwrite(fd, static_cast<const char*>(block) + done,
                                               size - done, offset + static_cast<off_t>(done));
                    ok = w > 0 || Fail("cannot write");
                    done += w > 0 ? static_cast<std::size_t>(w) : 0;
                }
            bytes += size;
            if (!ok)
                break;
        }
        const mode_t mode = archive_entry_perm(entry) & 0777 & ~022;
        if (behind_ != nullptr) {
            behind_->Close(fds, mode);
            return ok;
        }
        for (int fd : fds) {
            ::fchmod(fd, mode);
            ok = ::close(fd) == 0 && ok;
        }
        return ok;
    }

    std::vector<std::string> destinations_;  // each ends in "/"
    WriteBehind* behind_;
    std::set<std::string> made_;
    std::vector<std::pair<std::string, std::string>> pending_;  // temporary, final
};

}  // namespace varkoth::prototype
