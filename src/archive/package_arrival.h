// Which byte ranges of a package file that is still being downloaded are on
// disk, so that it can be unpacked while it arrives: the download tells each
// range once its bytes are written, and a reader waits for the ranges it must
// read.
//
// In one process, ArrivedRanges is the whole story. Across the unpacker's
// process boundary, the launcher's download holds an ArrivalSender on one
// end of a socket pair and the unpacker an ArrivalReceiver on the other,
// which feeds the unpacker's own ArrivedRanges. Records on the socket, 17
// bytes each:
//
//   'A' offset length   bytes [offset, offset + length) are on disk
//   'E' size 0          no more will come; the file is whole, size bytes long
//
// (numbers as 8 bytes little-endian). A closed socket without 'E' means the
// download failed: the readers stop waiting and find the file short. The
// sender never blocks the download: what the socket cannot take now is
// merged and sent with the next range.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace varkoth {

// Thread-safe; readers wake on every addition and at the end.
class ArrivedRanges {
  public:
    // [offset, offset + length) is on disk.
    void Add(std::uint64_t offset, std::uint64_t length);
    // No more ranges will come; whole when the file is complete.
    void End(bool whole);

    // Waits until length bytes from offset are on disk, or no more will
    // come; returns how many bytes from offset are there (at most length).
    std::uint64_t Wait(std::uint64_t offset, std::uint64_t length);
    // The bytes from offset that are on disk now.
    std::uint64_t There(std::uint64_t offset) const;
    // Nothing while the download goes on; then whether the file is whole.
    std::optional<bool> Ended() const;

  private:
    std::uint64_t ThereLocked(std::uint64_t offset) const;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::uint64_t, std::uint64_t> ranges_;  // begin -> end; disjoint, never touching
    std::optional<bool> ended_;
};

// The download's end. One thread at a time.
class ArrivalSender {
  public:
    // fd: a connected stream socket, made non-blocking here; the sender
    // closes it when it goes.
    explicit ArrivalSender(int fd);
    ArrivalSender(const ArrivalSender&) = delete;
    ArrivalSender& operator=(const ArrivalSender&) = delete;
    ~ArrivalSender();

    // Tells the range when the socket takes it, else with a later call.
    void Arrived(std::uint64_t offset, std::uint64_t length);
    // Sends what is left and the end record, waiting up to timeoutMs for
    // the receiver to take them; false when it did not (or is gone).
    bool End(std::uint64_t size, int timeoutMs);

  private:
    bool Flush(int timeoutMs);

    int fd_;
    std::map<std::uint64_t, std::uint64_t> unsent_;  // begin -> end of ranges told, not sent
    std::string partial_;                            // the rest of a record the socket took in part
    bool gone_ = false;                              // the receiver closed its end
};

// The unpacker's end: a thread that reads the records into ranges until the
// end record or until the socket closes.
class ArrivalReceiver {
  public:
    ArrivalReceiver(int fd, ArrivedRanges& ranges);
    // Waits until the end record came or the socket closed; the socket stays
    // open (the verdict of a held unpacking follows on it).
    void WaitForEnd();
    ArrivalReceiver(const ArrivalReceiver&) = delete;
    ArrivalReceiver& operator=(const ArrivalReceiver&) = delete;
    // Stops reading and waits for the thread (which ends by itself at the
    // end record, a closed socket or a record that breaks the rules); closes
    // the socket.
    ~ArrivalReceiver();

  private:
    void Receive();

    int fd_;
    ArrivedRanges& ranges_;
    std::thread thread_;
};

}  // namespace varkoth
