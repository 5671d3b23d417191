/*
 * Installs a package while it downloads. Begin writes the head and tail into the download file,
 * checks the declared unpacked size against free space, opens a socket pair and starts a thread
 * that runs the one-pass unpack; each range the download writes is passed on as arrived.
 * Downloaded announces the end, Judge gives the place verdict and Drop the drop verdict, both
 * through a mutex and condition variable that the unpack thread waits on. A failed or dropped
 * attempt is abandoned.
 */
#include "update/arriving_install.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <utility>

#include "archive/extract_package.h"
#include "archive/package_measure.h"
#include "platform/file_io.h"
#include "platform/owned_fd.h"
#include "update/package_tail.h"
#include "update/space_check.h"

namespace varkoth {

namespace {

// How long the unpacker may take to read the end of the arrivals.
constexpr int kEndTimeoutMs = 30000;

// The download file as it starts: the head and the tail at their places.
bool WriteHeadAndTail(const std::string& path, const PackageTail& package) {
    // Parent folders are made first so the open can succeed.
    MakeFolders(path);
    OwnedFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    // The head goes at offset 0 and the tail at tailBegin, their places in the full package.
    return fd.ok() && WriteAll(fd.get(), package.start, 0) &&
           WriteAll(fd.get(), package.tail, static_cast<off_t>(package.tailBegin));
}

}  // namespace

ArrivingFile* ArrivingInstall::Begin(std::uint64_t length, const std::string& validator) {
    const RunPaths& p = run_.paths;
    // Only the first call can begin, since begun_ is set even when Begin refuses. Patch runs and
    // packages shorter than kMinArrivingPackage return null and take the ordinary way.
    if (std::exchange(begun_, true) || run_.patch != 0 || length < kMinArrivingPackage)
        return nullptr;
    std::optional<PackageTail> package =
        FetchPackageTail(launcher_, address_, length, validator, kMaxArrivingTail);
    if (!package || !WriteHeadAndTail(p.downloadFilePath, *package))
        return nullptr;
    ExtractOptions measureOptions;
    measureOptions.memoryBytes = launcher_.ctx.settings.unpackMemory;
    const PackageMeasure measure = MeasurePackage(p.downloadFilePath, measureOptions);
    const std::optional<std::uint64_t> unpacked =
        measure.code == kExtractOk ? std::optional(measure.unpackedBytes) : std::nullopt;
    // A failed measure gives no size and refuses, as does any space shortfall for the unpacked
    // bytes.
    if (!unpacked || FindShortfall(UnpackNeeds(p, 0, *unpacked)))
        return nullptr;
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return nullptr;
    std::optional<OnePassInstall> install = PrepareOnePass(launcher_, run_);
    // On failure both socket ends are closed here, because nothing owns them yet.
    if (!install) {
        ::close(ends[0]);
        ::close(ends[1]);
        return nullptr;
    }
    install_ = *install;
    sender_.emplace(ends[0]);
    unpackerEnd_ = ends[1];
    // Every range the download writes is passed on while the sender exists. After Drop or Finish
    // resets it, writes pass without notice.
    file_.written = [this](std::uint64_t offset, std::uint64_t size) {
        if (sender_)
            sender_->Arrived(offset, size);
    };
    // The head and tail already on disk are announced before any download range.
    sender_->Arrived(0, package->start.size());
    sender_->Arrived(package->tailBegin, package->tail.size());
    length_ = length;

    ExtractOptions unpack;
    unpack.memoryBytes = launcher_.ctx.settings.unpackMemory;
    // (No stop request: a stopped download drops the attempt by closing the
    // arrivals, and the unpacker then removes what it made.)
    unpack.outputBytes = *unpacked;
    unpack.arrival = unpackerEnd_;
    unpack.arrivingSize = length;
    // The thread captures this, so the object must outlive it. The destructor's Drop joins it.
    thread_ = std::thread([this, unpack] {
        // The unpack thread blocks in AwaitVerdict until Judge or Drop decides.
        code_ = UnpackOnePass(launcher_, run_, install_, unpack, [this] { return AwaitVerdict(); });
    });
    return &file_;
}

ArrivingInstall::~ArrivingInstall() {
    // Destruction drops an attempt that was never judged. After Judge the thread is no longer
    // joinable, so this does nothing.
    Drop();
}

bool ArrivingInstall::Downloaded() {
    if (!thread_.joinable())
        return false;
    // The end is announced with the full length. If it is not confirmed within 30 seconds, the
    // attempt is dropped.
    if (!sender_->End(length_, kEndTimeoutMs)) {
        Drop();
        return false;
    }
    return true;
}

std::optional<int> ArrivingInstall::Judge() {
    if (!thread_.joinable())
        return std::nullopt;
    Decide(Verdict::kPlace);
    const std::optional<int> code = Finish();
    // A non-zero result abandons the one-pass install. A zero result keeps it.
    if (code && *code != 0)
        AbandonOnePass(run_, install_);
    return code;
}

void ArrivingInstall::Drop() {
    if (!thread_.joinable())
        return;
    // The verdict is given first, so an unpack thread waiting in AwaitVerdict is released and can
    // be joined.
    Decide(Verdict::kDrop);
    sender_.reset();  // the unpacker's reads end short
    // When the thread produced a code, the install is abandoned whatever that code was, since a
    // dropped attempt is never kept.
    if (Finish())
        AbandonOnePass(run_, install_);
}

void ArrivingInstall::Decide(Verdict verdict) {
    {
        std::lock_guard lock(mutex_);
        verdict_ = verdict;
    }
    // Notifying after the lock is released lets the woken thread take the mutex at once.
    decided_.notify_all();
}

bool ArrivingInstall::AwaitVerdict() {
    std::unique_lock lock(mutex_);
    // The predicate covers spurious wake-ups and a verdict given before the wait began.
    decided_.wait(lock, [&] { return verdict_ != Verdict::kWaiting; });
    return verdict_ == Verdict::kPlace;
}

std::optional<int> ArrivingInstall::Finish() {
    // The thread is joined before the unpacker's end is closed, so the end stays open while the
    // unpack runs.
    if (thread_.joinable())
        thread_.join();
    sender_.reset();
    if (unpackerEnd_ >= 0)
        ::close(unpackerEnd_);
    // Setting -1 marks the end closed, so a second Finish does not close it again.
    unpackerEnd_ = -1;
    return code_;
}

}  // namespace varkoth
