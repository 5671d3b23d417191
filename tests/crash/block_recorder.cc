// varkoth-blockrec: records the block writes and flushes a file system makes,
// and rebuilds the disk a power cut could leave. Test-only (the power-cut
// replay, scripts/powercut_replay.sh); nothing shipped uses it.
//
//   varkoth-blockrec serve IMAGE LOG MOUNTPOINT
//       serves MOUNTPOINT/disk, a file backed by IMAGE (changed in place), for a
//       loop device; every write (offset, bytes) and every flush (an fsync of
//       the file, which is what the loop device makes of a flush request) is
//       appended to LOG in the order they come. Runs in the foreground, one
//       request at a time, until unmounted.
//   varkoth-blockrec states LOG
//       prints the disks a cut could leave, one "WRITES DROP" line each: the
//       first WRITES writes of LOG on the disk but write DROP (-1: none). A
//       disk holds everything before a flush; the writes since the last flush
//       may reach it in any order, so for each flush there is the disk with
//       all of them and each disk with one of them missing, and the same for
//       the writes after the last flush.
//   varkoth-blockrec apply LOG IMAGE WRITES DROP
//       writes the first WRITES writes of LOG but DROP into IMAGE (a copy of
//       the image the recording started from).
#define FUSE_USE_VERSION 31

#include <fcntl.h>
#include <fuse.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr char kDiskName[] = "/disk";

// A log record: kind 'W' (offset, length, then the bytes) or 'F' (a flush,
// offset and length 0).
struct RecordHead {
    char kind;
    char pad[7];
    std::uint64_t offset;
    std::uint64_t length;
};

int g_image = -1;
std::FILE* g_log = nullptr;
off_t g_size = 0;

bool Append(const RecordHead& head, const char* data) {
    if (std::fwrite(&head, sizeof head, 1, g_log) != 1)
        return false;
    if (head.length != 0 && std::fwrite(data, head.length, 1, g_log) != 1)
        return false;
    return std::fflush(g_log) == 0;
}

int GetAttr(const char* path, struct stat* st, fuse_file_info*) {
    std::memset(st, 0, sizeof *st);
    if (std::strcmp(path, "/") == 0) {
        st->st_mode = S_IFDIR | 0755;
        st->st_nlink = 2;
        return 0;
    }
    if (std::strcmp(path, kDiskName) != 0)
        return -ENOENT;
    st->st_mode = S_IFREG | 0600;
    st->st_nlink = 1;
    st->st_size = g_size;
    return 0;
}

int ReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*,
            fuse_readdir_flags) {
    if (std::strcmp(path, "/") != 0)
        return -ENOENT;
    fill(buffer, ".", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    fill(buffer, "..", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    fill(buffer, kDiskName + 1, nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    return 0;
}

int Open(const char* path, fuse_file_info* file) {
    if (std::strcmp(path, kDiskName) != 0)
        return -ENOENT;
    file->direct_io = 1;  // no page cache of the disk file in between
    return 0;
}

int Read(const char*, char* buffer, size_t size, off_t offset, fuse_file_info*) {
    const ssize_t n = ::pread(g_image, buffer, size, offset);
    return n < 0 ? -errno : static_cast<int>(n);
}

int Write(const char*, const char* data, size_t size, off_t offset, fuse_file_info*) {
    if (offset < 0 || offset + static_cast<off_t>(size) > g_size)
        return -ENOSPC;
    const RecordHead head{'W', {}, static_cast<std::uint64_t>(offset), size};
    if (!Append(head, data))
        return -EIO;
    for (size_t done = 0; done < size;) {
        const ssize_t n = ::pwrite(g_image, data + done, size - done, offset + done);
        if (n <= 0)
            return -EIO;
        done += static_cast<size_t>(n);
    }
    return static_cast<int>(size);
}

int Fsync(const char*, int, fuse_file_info*) {
    return Append(RecordHead{'F', {}, 0, 0}, nullptr) ? 0 : -EIO;
}

int Serve(const char* image, const char* log, const char* mountPoint, const char* self) {
    g_image = ::open(image, O_RDWR | O_CLOEXEC);
    struct stat st {};
    if (g_image < 0 || ::fstat(g_image, &st) != 0) {
        std::perror(image);
        return 1;
    }
    g_size = st.st_size;
    g_log = std::fopen(log, "wb");
    if (g_log == nullptr) {
        std::perror(log);
        return 1;
    }
    fuse_operations ops{};
    ops.getattr = GetAttr;
    ops.readdir = ReadDir;
    ops.open = Open;
    ops.read = Read;
    ops.write = Write;
    ops.fsync = Fsync;
    // Foreground, one request at a time: the log's order is the order the
    // writes were made in.
    std::vector<std::string> args = {self, "-f", "-s", mountPoint};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    const int rc = fuse_main(static_cast<int>(argv.size()), argv.data(), &ops, nullptr);
    std::fclose(g_log);
    return rc;
}

// The log's records, the bytes left where they are (read again by apply).
struct Entry {
    RecordHead head;
    long dataAt;
};

bool ReadLog(const char* path, std::FILE*& file, std::vector<Entry>& entries) {
    file = std::fopen(path, "rb");
    if (file == nullptr) {
        std::perror(path);
        return false;
    }
    for (RecordHead head{}; std::fread(&head, sizeof head, 1, file) == 1;) {
        entries.push_back({head, std::ftell(file)});
        if (head.length != 0 && std::fseek(file, static_cast<long>(head.length), SEEK_CUR) != 0)
            return false;
    }
    return true;
}

int States(const char* log) {
    std::FILE* file = nullptr;
    std::vector<Entry> entries;
    if (!ReadLog(log, file, entries))
        return 1;
    std::fclose(file);
    long writes = 0;
    long epochStart = 0;  // the first write since the last flush
    auto epoch = [&] {
        std::printf("%ld -1\n", writes);
        if (writes - epochStart > 1)
            for (long drop = epochStart; drop < writes; ++drop)
                std::printf("%ld %ld\n", writes, drop);
        epochStart = writes;
    };
    for (const Entry& e : entries) {
        if (e.head.kind == 'W') {
            ++writes;
        } else if (writes > epochStart) {
            epoch();
        }
    }
    if (writes > epochStart)
        epoch();
    return 0;
}

int Apply(const char* log, const char* image, long upTo, long drop) {
    std::FILE* file = nullptr;
    std::vector<Entry> entries;
    if (!ReadLog(log, file, entries))
        return 1;
    const int out = ::open(image, O_WRONLY | O_CLOEXEC);
    if (out < 0) {
        std::perror(image);
        return 1;
    }
    std::vector<char> data;
    long index = 0;
    for (const Entry& e : entries) {
        if (e.head.kind != 'W')
            continue;
        if (index >= upTo)
            break;
        if (index++ == drop)
            continue;
        data.resize(e.head.length);
        if (std::fseek(file, e.dataAt, SEEK_SET) != 0 ||
            std::fread(data.data(), data.size(), 1, file) != 1 ||
            ::pwrite(out, data.data(), data.size(), static_cast<off_t>(e.head.offset)) !=
                static_cast<ssize_t>(data.size())) {
            std::fprintf(stderr, "cannot apply write %ld\n", index - 1);
            return 1;
        }
    }
    std::fclose(file);
    return ::close(out) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "serve" && argc == 5)
        return Serve(argv[2], argv[3], argv[4], argv[0]);
    if (command == "states" && argc == 3)
        return States(argv[2]);
    if (command == "apply" && argc == 6)
        return Apply(argv[2], argv[3], std::atol(argv[4]), std::atol(argv[5]));
    std::fputs(
        "usage: varkoth-blockrec serve IMAGE LOG MOUNTPOINT\n"
        "       varkoth-blockrec states LOG\n"
        "       varkoth-blockrec apply LOG IMAGE WRITES DROP\n",
        stderr);
    return 2;
}
