/*
 * Implements ArrivingInstall: Begin fetches the package's head and tail, writes them into the
 * download file, measures the package, checks for room and starts the one-pass unpacker on its own
 * thread. That thread is fed the written ranges through a socket pair. The placement blocks in
 * AwaitVerdict until Judge sets kPlace or Drop sets kDrop; both then join the thread through
 * Finish. The destructor drops, so an attempt that was never judged is undone.
 */
#include "update/road/arriving_install.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <utility>

#include "archive/extract_package.h"
#include "archive/seven_zip_layout.h"
#include "platform/digest.h"
#include "platform/file_io.h"
#include "platform/owned_fd.h"
#include "update/install/space_check.h"
#include "update/road/package_tail.h"

namespace varkoth {

namespace {

// How long the unpacker may take to read the end of the arrivals.
constexpr int kEndTimeoutMs = 30000;

// The download file as it starts: the head and the tail at their places.
bool WriteHeadAndTail(const std::string& path, const PackageTail& package) {
    MakeFolders(path);
    // O_TRUNC discards whatever the file held, because the attempt always starts fresh; writing
    // the tail at tailBegin leaves a hole between the head and the tail.
    OwnedFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    return fd.ok() && WriteAll(fd.get(), package.start, 0) &&
           WriteAll(fd.get(), package.tail, static_cast<off_t>(package.tailBegin));
}

std::string Sha256(std::string_view bytes) {
    Digest digest(DigestKind::kSha256);
    digest.Update(bytes);
    return digest.HexDigest();
}

// size bytes of the file at offset; fewer when it holds fewer.
std::string ReadRange(int fd, std::uint64_t offset, std::uint64_t size) {
    // A read returning 0 at end of file stops the loop, so a file shorter than asked yields fewer
    // bytes, and the digest comparison in TailMatches then fails.
    std::string bytes(size, '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done,
                                  static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
    return bytes;
}

}  // namespace

ArrivingFile* ArrivingInstall::Begin(std::uint64_t length, const std::string& validator) {
    const RunPaths& p = run_.paths;
    // The exchange marks the attempt as begun on the first call, so a second Begin returns null
    // even when the first one gave up.
    if (std::exchange(begun_, true) || run_.package != Package::kFull ||
        length < kMinArrivingPackage)
        return nullptr;
    std::optional<PackageTail> package =
        FetchPackageTail(launcher_, address_, length, validator, kMaxArrivingTail);
    if (!package || !WriteHeadAndTail(p.downloadFilePath, *package))
        return nullptr;
    ExtractOptions unpack;
    unpack.memoryBytes = launcher_.ctx.settings.unpackMemory;
    unpack.stop = launcher_.run.StopToken();
    measure_ = MeasurePackage(p.downloadFilePath, unpack);
    const UnpackedSize unpacked{measure_.unpackedBytes, measure_.entries};
    // Gives up when the header cannot be measured or the space check finds a shortfall for the
    // download plus its unpacked copies.
    if (measure_.code != kExtractOk || FindShortfall(OnePassNeeds(p, unpacked, length)))
        return nullptr;
    tailBegin_ = package->tailBegin;
    startDigest_ = Sha256(package->start);
    tailDigest_ = Sha256(package->tail);
    // ends[0] goes to the sender and ends[1] becomes the unpacker's arrival descriptor; if Prepare
    // fails both are closed here, otherwise Finish closes ends[1].
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return nullptr;
    placement_ = OnePassPlacement::Prepare(launcher_, run_);
    if (!placement_) {
        ::close(ends[0]);
        ::close(ends[1]);
        return nullptr;
    }
    sender_.emplace(ends[0]);
    unpackerEnd_ = ends[1];
    // Each range the download writes is forwarded; sender_ is checked because Drop and Finish
    // reset it.
    file_.written = [this](std::uint64_t offset, std::uint64_t size) {
        if (sender_)
            sender_->Arrived(offset, size);
    };
    // The head and tail are already in the file, so they are announced first, letting the unpacker
    // read the header.
    sender_->Arrived(0, package->start.size());
    sender_->Arrived(package->tailBegin, package->tail.size());
    length_ = length;

    // (No stop request: a stopped download drops the attempt by closing the
    // arrivals, and the unpacker then removes what it made.)
    unpack.stop = {};
    unpack.outputBytes = unpacked.bytes;
    unpack.entryLimit = unpacked.entries;
    unpack.arrival = unpackerEnd_;
    unpack.arrivingSize = length;
    // The placement calls this hook before placing, which blocks the unpacking thread until Judge
    // or Drop decides.
    placement_->WaitFor([this] { return AwaitVerdict(); });
    // code_ is written only by this thread and read only after Finish joins it.
    thread_ = std::thread([this, unpack] { code_ = placement_->Unpack(unpack); });
    return &file_;
}

ArrivingInstall::~ArrivingInstall() {
    Drop();
}

bool ArrivingInstall::Downloaded() {
    if (!thread_.joinable())
        return false;
    // Tells the unpacker the package's total length and waits up to kEndTimeoutMs (30 s); if that
    // fails, the attempt is dropped.
    if (!sender_->End(length_, kEndTimeoutMs)) {
        Drop();
        return false;
    }
    return true;
}

bool ArrivingInstall::TailMatches() const {
    OwnedFd fd(::open(run_.paths.downloadFilePath.c_str(), O_RDONLY | O_CLOEXEC));
    return fd.ok() && Sha256(ReadRange(fd.get(), 0, kSevenZipStartHeaderSize)) == startDigest_ &&
           Sha256(ReadRange(fd.get(), tailBegin_, length_ - tailBegin_)) == tailDigest_;
}

std::optional<int> ArrivingInstall::Judge() {
    if (!thread_.joinable())
        return std::nullopt;
    Decide(Verdict::kPlace);
    const std::optional<int> code = Finish();
    if (code != 0)
        placement_.reset();  // undone: handed back, or failed
    return code;
}

void ArrivingInstall::Drop() {
    if (!thread_.joinable())
        return;
    Decide(Verdict::kDrop);
    sender_.reset();  // the unpacker's reads end short
    Finish();
    placement_.reset();
}

void ArrivingInstall::Decide(Verdict verdict) {
    {
        std::lock_guard lock(mutex_);
        verdict_ = verdict;
    }
    decided_.notify_all();
}

bool ArrivingInstall::AwaitVerdict() {
    std::unique_lock lock(mutex_);
    // The predicate covers spurious wakeups and a verdict set before the wait began.
    decided_.wait(lock, [&] { return verdict_ != Verdict::kWaiting; });
    return verdict_ == Verdict::kPlace;
}

std::optional<int> ArrivingInstall::Finish() {
    if (thread_.joinable())
        thread_.join();
    sender_.reset();
    // Setting the descriptor to -1 keeps a later Finish from closing it a second time.
    if (unpackerEnd_ >= 0)
        ::close(unpackerEnd_);
    unpackerEnd_ = -1;
    return code_;
}

}  // namespace varkoth
