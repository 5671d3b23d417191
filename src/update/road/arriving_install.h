// A full package unpacked while it downloads. Once the download's answer
// names the package's length and validator, its start header and tail are
// fetched with ranged requests on a second connection and written at their
// places in the download file; the confined unpacker then starts on that
// file (the one-pass placement, update/placement/one_pass_placement.h) and learns each
// range as the download writes it, in plain order. The files it makes are
// held under partial names until the run has checked the whole download,
// exactly as when it unpacks a finished file; only then are they put in place
// (Judge), else removed (Drop, or the object going away).
//
// Only when it pays and nothing is lost: a full package of at least
// kMinArrivingPackage bytes, fetched fresh (not continuing a kept part) from
// a server that answers ranges of it, room for the download and the two
// copies it unpacks to, and a one-pass install the run may start. Otherwise Begin gives nothing and
// the run goes on in today's order. Nothing here writes a journal line or calls the page.
//
// The run's own thread, which the unpacking's thread reaches only through the
// verdict.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "archive/package_arrival.h"
#include "archive/package_measure.h"
#include "core/launcher.h"
#include "net/download.h"
#include "update/install/run_record.h"
#include "update/placement/one_pass_placement.h"

namespace varkoth {

// Smaller packages download in less time than the unpacker takes to start.
inline constexpr std::uint64_t kMinArrivingPackage = 32ULL << 20;
// The most bytes of a package's tail held in memory while it is fetched.
inline constexpr std::uint64_t kMaxArrivingTail = 16ULL << 20;

class ArrivingInstall {
  public:
    // address: the package's whole address.
    ArrivingInstall(Launcher& launcher, const RunRecord& run, std::string address)
        : launcher_(launcher), run_(run), address_(std::move(address)) {}
    ~ArrivingInstall();
    ArrivingInstall(const ArrivingInstall&) = delete;
    ArrivingInstall& operator=(const ArrivingInstall&) = delete;

    // DownloadOptions::arrive: fetches the head and the tail into the
    // download file and starts the unpacking; null when the download must
    // go on in plain order. Once.
    ArrivingFile* Begin(std::uint64_t length, const std::string& validator);
    // Begun and neither judged nor dropped yet.
    bool running() const { return thread_.joinable(); }
    // After a complete download: tells the unpacker the package is whole.
    // False when the unpacker is gone: the attempt is then dropped.
    bool Downloaded();
    // After a complete download: whether the head and tail the unpacker read
    // (fetched on the second connection) are the bytes the download wrote at
    // their places, which the digests cover. Until they are, nothing may be
    // placed: a mirror may answer the ranges from another file.
    bool TailMatches() const;
    // What the package's header declares, as the confined unpacker read it
    // from the head and tail before the unpacking began.
    const PackageMeasure& measure() const { return measure_; }
    // The run's checks passed: the held files go in place when the
    // one-pass placement's own checks pass. The unpacker's code, or nothing
    // when the placement handed the package back. After a code other than 0
    // the attempt is undone too, and the package is to be unpacked again from
    // the finished file.
    std::optional<int> Judge();
    // Removes what the unpacking made and waits for it; once.
    void Drop();
    // The placement the files went in place through, after a Judge that
    // gave 0; the caller places and records through it.
    std::unique_ptr<OnePassPlacement> TakePlacement() { return std::move(placement_); }

  private:
    enum class Verdict { kWaiting, kPlace, kDrop };

    void Decide(Verdict verdict);
    bool AwaitVerdict();
    std::optional<int> Finish();

    Launcher& launcher_;
    const RunRecord& run_;
    std::string address_;
    bool begun_ = false;
    ArrivingFile file_;
    std::unique_ptr<OnePassPlacement> placement_;
    std::optional<ArrivalSender> sender_;
    int unpackerEnd_ = -1;  // the unpacker's end of the arrival socket
    std::thread thread_;
    std::uint64_t length_ = 0;
    PackageMeasure measure_;
    std::uint64_t tailBegin_ = 0;
    std::string startDigest_;  // SHA-256 of the fetched head
    std::string tailDigest_;   // SHA-256 of the fetched tail
    std::optional<int> code_;  // the unpacking's, once thread_ has ended
    std::mutex mutex_;
    std::condition_variable decided_;
    Verdict verdict_ = Verdict::kWaiting;  // guarded by mutex_
};

}  // namespace varkoth
