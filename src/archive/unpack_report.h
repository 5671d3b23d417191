// The descriptors the unpacker is handed, and what it tells its parent over
// the report pipe, as framed records:
// one kind byte, the payload's length (4 bytes, little-endian) and the
// payload.
//
//   'T'  diagnostic text, copied to the parent's diagnostics as it is;
//   'U'  with --hold: every entry is unpacked and held under its partial
//        name (the code, 0, as 4 bytes); the unpacker now waits for the
//        download's end, then for the verdict on the socket at
//        kUnpackerVerdictFd: 'C' puts the files in place, anything else (or
//        the socket closing) removes them;
//   'M'  with --measure: what the package's header declares, before the
//        result: the bytes its entries unpack to and the number of entries
//        (8 bytes each, little-endian);
//   'E'  with --map: an entry, in the package's order: its index and the
//        index of the folder that holds its data (UINT64_MAX: none), 8
//        bytes each, its kind ('f' file, 'd' folder, 'l' link) and its name
//        as the unpacker would write it (UTF-8, the rest of the payload);
//   'F'  with --map, after the entries: a folder's index and where its
//        packed streams lie in the package (begin, end), 8 bytes each;
//   'R'  the result: its code as 4 bytes, little-endian; the last record.
//
// The child writes a 'R' record and then exits with the same code. Kinds the
// parent does not know are skipped, so the child can grow (a list of the
// files it wrote, say) without breaking an older parent. The parent trusts
// nothing it reads: a frame longer than kMaxReportPayload or a result that is
// no extraction code spoils the report.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varkoth {

// Where the unpacker finds the package (read-only), the output folder and the
// report pipe's write end.
inline constexpr int kUnpackerPackageFd = 3;
inline constexpr int kUnpackerOutputFd = 4;
inline constexpr int kUnpackerReportFd = 5;
// With --arriving: the unpacker's end of the socket on which the download
// tells which ranges of the package are on disk (package_arrival.h).
inline constexpr int kUnpackerArrivalFd = 6;
// With --second-output: the second output folder, which gets every file too.
inline constexpr int kUnpackerSecondOutputFd = 7;
// With --hold: the socket the verdict on held files comes in on.
inline constexpr int kUnpackerVerdictFd = 8;
// With --apply-delta: the base folder the delta's sources are read from.
inline constexpr int kUnpackerBaseFd = 9;

inline constexpr char kReportText = 'T';
inline constexpr char kReportResult = 'R';
inline constexpr char kReportUnpacked = 'U';
inline constexpr char kReportMeasure = 'M';
inline constexpr char kReportEntry = 'E';
inline constexpr char kReportFolder = 'F';
// The verdict that puts held files in place.
inline constexpr char kVerdictPlace = 'C';
inline constexpr char kVerdictDrop = 'X';
inline constexpr std::uint32_t kMaxReportPayload = 1 << 20;

// The child's end. Texts longer than a frame are split. Writes fail quietly
// once the parent is gone.
class ReportWriter {
  public:
    explicit ReportWriter(int fd) : fd_(fd) {}
    void Text(std::string_view text);
    void Result(int code);
    void Unpacked(int code);
    void Measure(std::uint64_t unpackedBytes, std::uint64_t entries);
    void Entry(std::uint64_t index, std::uint64_t folder, char kind, std::string_view name);
    void Folder(std::uint64_t index, std::uint64_t begin, std::uint64_t end);

  private:
    void Frame(char kind, std::string_view payload);
    int fd_;
};

// The parent's end: bytes go in as they arrive, records come out whole.
class ReportReader {
  public:
    struct Record {
        char kind;
        std::string payload;
    };
    void Feed(std::string_view bytes);
    // The next whole record, if one has arrived.
    std::optional<Record> Next();
    // True once the stream broke the rules (it then yields nothing more).
    bool spoiled() const { return spoiled_; }

  private:
    std::string pending_;
    std::size_t start_ = 0;  // where the next record begins in pending_
    bool spoiled_ = false;
};

// The code of a result record's payload, if it holds an extraction code.
std::optional<int> ResultCode(std::string_view payload);

// What a measure record declares.
struct DeclaredContent {
    std::uint64_t unpackedBytes = 0;
    std::uint64_t entries = 0;
    bool operator==(const DeclaredContent&) const = default;
};
// The content of a measure record's payload, if it has the record's length.
std::optional<DeclaredContent> MeasureOf(std::string_view payload);

// What an entry record tells.
struct ReportedEntry {
    std::uint64_t index = 0;
    std::uint64_t folder = UINT64_MAX;  // none
    char kind = 'f';                    // 'f', 'd' or 'l'
    std::string name;
    bool operator==(const ReportedEntry&) const = default;
};
// The entry of an entry record's payload; nothing for a payload too short or
// of another kind.
std::optional<ReportedEntry> EntryOf(std::string_view payload);

// What a folder record tells.
struct ReportedFolder {
    std::uint64_t index = 0;
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    bool operator==(const ReportedFolder&) const = default;
};
// The folder of a folder record's payload, if it has the record's length and
// its range is not reversed.
std::optional<ReportedFolder> FolderOf(std::string_view payload);

}  // namespace varkoth
