/*
 * Reads and writes the three parts of a delta package: the prologue (magic, version byte, list
 * length), the text list with one line per file, and the fixed-size frame headers. Each reader
 * refuses anything outside the format's limits and gives sizes, digests and names a single
 * spelling. The Applier runs these checks before it sizes memory or touches a file.
 */
#include "archive/delta_format.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <set>

#include "archive/output_folder.h"

namespace varkoth {

namespace {

constexpr std::size_t kHexDigits = 64;

// Exactly 64 lowercase hex digits; uppercase is refused, so each digest has one spelling.
bool IsSha256(std::string_view text) {
    return text.size() == kHexDigits && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

bool ReadSize(std::string_view text, std::uint64_t& value) {
    // Leading zeros are refused so each size has one spelling: "0" reads, "007" does not.
    // from_chars also refuses signs and values past 64 bits.
    if (text.empty() || (text.size() > 1 && text[0] == '0'))
        return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// The next blank-ended field of line; false when there is none.
bool Field(std::string_view& line, std::string_view& field) {
    // A field ends at the next blank. A blank at the start means an empty field, so two blanks in
    // a row fail.
    const std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos || blank == 0)
        return false;
    field = line.substr(0, blank);
    line.remove_prefix(blank + 1);
    return true;
}

// Little-endian: bytes 01 02 00 00 give 0x0201.
std::uint32_t Le32(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return value;
}

// Low four bytes first, then the high four.
std::uint64_t Le64(std::string_view bytes, std::size_t at) {
    return Le32(bytes, at) | static_cast<std::uint64_t>(Le32(bytes, at + 4)) << 32;
}

void PutLe(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

std::optional<DeltaFile> ParseLine(std::string_view line) {
    DeltaFile file;
    std::string_view method, mode, sourceSize, sourceSha, targetSize, targetSha;
    // Six fields come before the name. The name is whatever follows the sixth blank, and may hold
    // blanks itself.
    if (!Field(line, method) || !Field(line, mode) || !Field(line, sourceSize) ||
        !Field(line, sourceSha) || !Field(line, targetSize) || !Field(line, targetSha))
        return std::nullopt;
    // delta needs a source; whole may or may not list one.
    if (method == "delta")
        file.method = DeltaMethod::kDelta;
    else if (method != "whole")
        return std::nullopt;
    const auto [modeEnd, modeError] =
        std::from_chars(mode.data(), mode.data() + mode.size(), file.mode, 8);
    // An empty mode already fails in from_chars, so mode[0] is read only on a non-empty field.
    // More than three octal digits or a sign is refused.
    if (modeError != std::errc() || modeEnd != mode.data() + mode.size() || mode.size() > 3 ||
        mode[0] == '+' || mode[0] == '-')
        return std::nullopt;
    // A source is either fully listed, or both of its fields are "-".
    file.hasSource = sourceSize != "-";
    if (file.hasSource) {
        if (!ReadSize(sourceSize, file.sourceSize) || !IsSha256(sourceSha))
            return std::nullopt;
        file.sourceSha256 = sourceSha;
    } else if (sourceSha != "-" || file.method == DeltaMethod::kDelta) {
        return std::nullopt;
    }
    if (!ReadSize(targetSize, file.targetSize) || !IsSha256(targetSha))
        return std::nullopt;
    file.targetSha256 = targetSha;
    const auto elements = EntryPathElements(line);
    // A NUL in the name is refused before the name can reach a path.
    if (line.find('\0') != std::string_view::npos || !elements || elements->empty())
        return std::nullopt;
    // The name as it is written, so that what is parsed composes back.
    for (const std::string& element : *elements)
        file.name += (file.name.empty() ? "" : "/") + element;
    // Any name whose written form differs from its elements rejoined with "/" is turned away.
    if (file.name != line)
        return std::nullopt;
    return file;
}

}  // namespace

std::optional<std::vector<DeltaFile>> ParseDeltaList(std::string_view text) {
    std::vector<DeltaFile> files;
    std::set<std::string> names;
    // Empty text gives an empty list. Otherwise the last line must end in a newline, so the find
    // below always finds one.
    if (!text.empty() && text.back() != '\n')
        return std::nullopt;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::optional<DeltaFile> file = ParseLine(text.substr(0, end));
        // A name listed twice fails the whole list.
        if (!file || !names.insert(file->name).second)
            return std::nullopt;
        files.push_back(std::move(*file));
        text.remove_prefix(end + 1);
    }
    // A name that is a folder of another would stand where that file's
    // folder goes.
    for (const std::string& name : names) {
        // The set is sorted, so the first name at or after "a/" is the one that would start with
        // it. Names "a" and "a/b" together are refused.
        const auto at = names.lower_bound(name + "/");
        if (at != names.end() && at->starts_with(name + "/"))
            return std::nullopt;
    }
    return files;
}

std::string ComposeDeltaList(const std::vector<DeltaFile>& files) {
    std::string text;
    for (const DeltaFile& file : files) {
        text += file.method == DeltaMethod::kDelta ? "delta " : "whole ";
        char mode[8];
        // At most three octal digits and a blank, which fits the eight bytes.
        std::snprintf(mode, sizeof mode, "%o ", file.mode & 0777);
        text += mode;
        if (file.hasSource)
            text += std::to_string(file.sourceSize) + " " + file.sourceSha256 + " ";
        else
            text += "- - ";
        text += std::to_string(file.targetSize) + " " + file.targetSha256 + " " + file.name + "\n";
    }
    return text;
}

DeltaPrologue ReadDeltaPrologue(std::string_view bytes) {
    DeltaPrologue prologue;
    // Too short, or not the magic's first seven bytes: nothing is read.
    if (bytes.size() < kDeltaPrologueBytes || bytes.substr(0, 7) != kDeltaMagic.substr(0, 7))
        return prologue;
    // The eighth byte is kept as the version even when it differs from the magic, so Run can tell
    // an unknown version from no package at all.
    prologue.version = static_cast<unsigned char>(bytes[7]);
    if (bytes.substr(0, 8) != kDeltaMagic)
        return prologue;
    const std::uint32_t size = Le32(bytes, 8);
    // A length past kMaxDeltaListBytes leaves listBytes empty.
    if (size <= kMaxDeltaListBytes)
        prologue.listBytes = size;
    return prologue;
}

std::string ComposeDeltaPrologue(std::uint32_t listBytes) {
    std::string out(kDeltaMagic);
    PutLe(out, listBytes, 4);
    return out;
}

std::optional<DeltaFrame> ReadDeltaFrame(std::string_view header) {
    // Layout: a kind byte and three zero bytes, then targetBytes, packedBytes and windowBytes (32
    // bits each) and windowOffset (64 bits), all little-endian.
    if (header.size() != kDeltaFrameHeaderBytes || header[1] != 0 || header[2] != 0 ||
        header[3] != 0)
        return std::nullopt;
    DeltaFrame frame;
    if (header[0] != static_cast<char>(FrameKind::kDelta) &&
        header[0] != static_cast<char>(FrameKind::kWhole))
        return std::nullopt;
    frame.kind = static_cast<FrameKind>(header[0]);
    frame.targetBytes = Le32(header, 4);
    frame.packedBytes = Le32(header, 8);
    frame.windowBytes = Le32(header, 12);
    frame.windowOffset = Le64(header, 16);
    const bool whole = frame.kind == FrameKind::kWhole;
    // A frame must make at least one byte and at most kMaxDeltaFrameTarget, and carry packed
    // bytes. Whole frames carry no window; delta frames need one no larger than kMaxDeltaWindow.
    if (frame.targetBytes == 0 || frame.targetBytes > kMaxDeltaFrameTarget ||
        frame.packedBytes == 0 || frame.windowBytes > kMaxDeltaWindow ||
        (whole && (frame.windowBytes != 0 || frame.windowOffset != 0)) ||
        (!whole && frame.windowBytes == 0))
        return std::nullopt;
    return frame;
}

std::string ComposeDeltaFrame(const DeltaFrame& frame) {
    // Mirrors ReadDeltaFrame's layout; nothing here checks the limits.
    std::string out(1, static_cast<char>(frame.kind));
    out.append(3, '\0');
    PutLe(out, frame.targetBytes, 4);
    PutLe(out, frame.packedBytes, 4);
    PutLe(out, frame.windowBytes, 4);
    PutLe(out, frame.windowOffset, 8);
    return out;
}

}  // namespace varkoth
