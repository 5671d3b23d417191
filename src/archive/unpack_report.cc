/*
 * Encodes and decodes the framed records of the report pipe. ReportWriter builds each frame whole:
 * one kind byte, the payload's length as 4 little-endian bytes, then the payload, and writes it to
 * its descriptor in one call. ReportReader buffers bytes as they arrive and hands back whole
 * records one at a time, spoiling itself for good on an oversized length. The free functions then
 * decode each kind's payload by its fixed layout and refuse wrong lengths, unknown entry kinds,
 * reversed ranges and codes that are no extraction result.
 */
#include "archive/unpack_report.h"

#include "archive/extract_result.h"
#include "platform/file_io.h"

namespace varkoth {

namespace {

// Keeps the low size bytes of value, least significant first, and drops the bytes above them; for
// example, 0x0102 with size 4 gives 02 01 00 00.
std::string LittleEndian(std::uint64_t value, std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

// Walks from the last byte back, so the first byte ends up lowest: 02 01 reads as 0x0102. Callers
// pass at most 8 bytes, so nothing is shifted out.
std::uint64_t ReadLittleEndian(std::string_view bytes) {
    std::uint64_t value = 0;
    for (std::size_t i = bytes.size(); i-- > 0;)
        value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    return value;
}

constexpr std::size_t kFrameHead = 5;

}  // namespace

void ReportWriter::Frame(char kind, std::string_view payload) {
    std::string frame(1, kind);
    // Each caller keeps its payload within kMaxReportPayload, so the length always fits in 4 bytes
    // and ReportReader never rejects it.
    frame += LittleEndian(payload.size(), 4);
    frame += payload;
    WriteAll(fd_, frame);
}

void ReportWriter::Text(std::string_view text) {
    while (!text.empty()) {
        // Each frame is capped at the limit the reader accepts, so a text of 2.5 MiB goes out as
        // three frames. An empty text sends no frame.
        const std::size_t piece = std::min<std::size_t>(text.size(), kMaxReportPayload);
        Frame(kReportText, text.substr(0, piece));
        text.remove_prefix(piece);
    }
}

void ReportWriter::Result(int code) {
    // A negative code travels as its 32-bit pattern, and ResultCode casts it back the same way.
    Frame(kReportResult, LittleEndian(static_cast<std::uint32_t>(code), 4));
}

void ReportWriter::Unpacked(int code) {
    Frame(kReportUnpacked, LittleEndian(static_cast<std::uint32_t>(code), 4));
}

void ReportWriter::Measure(std::uint64_t unpackedBytes, std::uint64_t entries) {
    Frame(kReportMeasure, LittleEndian(unpackedBytes, 8) + LittleEndian(entries, 8));
}

void ReportWriter::Entry(std::uint64_t index, std::uint64_t folder, char kind,
                         std::string_view name) {
    // The name is cut short so that the 17 head bytes plus the name stay within kMaxReportPayload.
    Frame(kReportEntry, LittleEndian(index, 8) + LittleEndian(folder, 8) + kind +
                            std::string(name.substr(0, kMaxReportPayload - 17)));
}

void ReportWriter::Folder(std::uint64_t index, std::uint64_t begin, std::uint64_t end) {
    Frame(kReportFolder, LittleEndian(index, 8) + LittleEndian(begin, 8) + LittleEndian(end, 8));
}

void ReportReader::Feed(std::string_view bytes) {
    if (spoiled_)
        return;
    // Drops the records Next has already consumed before appending, so the buffer holds only
    // unread bytes.
    pending_.erase(0, start_);
    start_ = 0;
    pending_ += bytes;
}

std::optional<ReportReader::Record> ReportReader::Next() {
    const std::string_view rest = std::string_view(pending_).substr(start_);
    if (spoiled_ || rest.size() < kFrameHead)
        return std::nullopt;
    // The length is checked before waiting for the payload, so a bad length spoils the stream at
    // once instead of waiting for megabytes to arrive.
    const std::uint64_t length = ReadLittleEndian(rest.substr(1, 4));
    if (length > kMaxReportPayload) {
        spoiled_ = true;
        pending_.clear();
        start_ = 0;
        return std::nullopt;
    }
    // A partial frame leaves start_ where it is; a later Feed completes the frame.
    if (rest.size() < kFrameHead + length)
        return std::nullopt;
    Record record{rest[0], std::string(rest.substr(kFrameHead, length))};
    start_ += kFrameHead + length;
    return record;
}

std::optional<int> ResultCode(std::string_view payload) {
    if (payload.size() != 4)
        return std::nullopt;
    const auto code = static_cast<int>(static_cast<std::uint32_t>(ReadLittleEndian(payload)));
    if (!IsExtractResult(code))
        return std::nullopt;
    return code;
}

std::optional<DeclaredContent> MeasureOf(std::string_view payload) {
    if (payload.size() != 16)
        return std::nullopt;
    return DeclaredContent{ReadLittleEndian(payload.substr(0, 8)),
                           ReadLittleEndian(payload.substr(8))};
}

std::optional<ReportedEntry> EntryOf(std::string_view payload) {
    if (payload.size() < 17)
        return std::nullopt;
    const char kind = payload[16];
    // Byte 16, after the two 8-byte fields, holds the kind; the name may be empty.
    if (kind != 'f' && kind != 'd' && kind != 'l')
        return std::nullopt;
    return ReportedEntry{ReadLittleEndian(payload.substr(0, 8)),
                         ReadLittleEndian(payload.substr(8, 8)), kind,
                         std::string(payload.substr(17))};
}

std::optional<ReportedFolder> FolderOf(std::string_view payload) {
    if (payload.size() != 24)
        return std::nullopt;
    ReportedFolder folder{ReadLittleEndian(payload.substr(0, 8)),
                          ReadLittleEndian(payload.substr(8, 8)),
                          ReadLittleEndian(payload.substr(16))};
    // An empty range, with begin equal to end, is accepted.
    if (folder.end < folder.begin)
        return std::nullopt;
    return folder;
}

}  // namespace varkoth
