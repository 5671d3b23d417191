// The delta package: what a version's changed files become when each is
// written as the difference from the base version's file, so that a player
// downloads what changed rather than every changed file whole. The operator's
// tool writes it (tools/mkpackage/delta_package.h); the confined unpacker
// applies it (delta_applier.h). Plain values and functions, any thread.
//
// Layout, read front to back in one pass (every number little-endian):
//
//   magic      8 bytes  "VKDELTA" and the format's version, 1
//   list size  4 bytes  at most kMaxDeltaListBytes
//   list       UTF-8 text, one LF-ended line per file:
//                <method> <mode> <source size> <source sha256> <target size>
//                <target sha256> <name>
//              method: "delta" (frames may refer to the source, which must
//              match its size and SHA-256) or "whole" (no frame refers to a
//              source; the source fields are informative); mode: the file's
//              permission bits in octal, 1 to 3 digits; source fields
//              "-" for a file the base version lacks; sha256 as 64
//              lower-case hex digits; name relative, '/'-separated, no ".."
//              or "." or empty element, unique and no folder of another
//              name, to the line's end.
//   frames     for each file in list order, the frames that make its target
//              bytes in order, as many as fill the target size (none for an
//              empty file); each is a 24-byte frame header:
//                kind           1 byte  'D' delta, 'Z' whole
//                reserved       3 bytes zero
//                target bytes   4 bytes 1 to kMaxDeltaFrameTarget
//                packed bytes   4 bytes the zstd frame's length
//                window bytes   4 bytes 'D': the source window, at most
//                                       kMaxDeltaWindow; 'Z': 0
//                window offset  8 bytes 'D': where the window starts in the
//                                       source; 'Z': 0
//              and one zstd frame (RFC 8878) that declares its content size,
//              equal to the target bytes; a 'D' frame decodes with the window
//              as its prefix (libzstd's ZSTD_DCtx_refPrefix).
//   end        nothing may follow the last file's last frame.
//
// So a frame needs at most the 192 MiB window, its 64 MiB of output and the
// decoder's tables in memory, whatever the file's size: the unpacker's
// 512 MiB address space holds any package.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varkoth {

inline constexpr std::string_view kDeltaMagic{"VKDELTA\x01", 8};
inline constexpr std::uint32_t kMaxDeltaListBytes = 4U << 20;
inline constexpr std::uint32_t kMaxDeltaFrameTarget = 64U << 20;
inline constexpr std::uint32_t kMaxDeltaWindow = 192U << 20;
// Window log the applier accepts: covers the largest window and frame.
inline constexpr int kMaxDeltaWindowLog = 28;
inline constexpr std::size_t kDeltaFrameHeaderBytes = 24;
inline constexpr std::size_t kDeltaPrologueBytes = 12;  // magic and list size
// The package's file name beside the patch package <code>_s.7z.
inline constexpr std::string_view kDeltaPackageSuffix = "_d.vkd";

enum class DeltaMethod { kDelta, kWhole };

struct DeltaFile {
    DeltaMethod method = DeltaMethod::kWhole;
    unsigned mode = 0644;  // permission bits, at most 0777
    std::string name;
    bool hasSource = false;  // false: "-" fields, the base lacks the file
    std::uint64_t sourceSize = 0;
    std::string sourceSha256;
    std::uint64_t targetSize = 0;
    std::string targetSha256;
    bool operator==(const DeltaFile&) const = default;
};

// The list's files; nothing when the text breaks the format (a "delta" file
// without a source included, a name listed twice, leading through another
// name or not a safe relative path, a number out of range).
std::optional<std::vector<DeltaFile>> ParseDeltaList(std::string_view text);
// The list text of files (assumed well formed: names without LF).
std::string ComposeDeltaList(const std::vector<DeltaFile>& files);

// The list size of a prologue: nothing when the magic is not this format's,
// an unknown version (version set to what was found: 0 when not a delta
// package at all) or the size above the limit.
struct DeltaPrologue {
    int version = 0;
    std::optional<std::uint32_t> listBytes;
};
DeltaPrologue ReadDeltaPrologue(std::string_view bytes);
std::string ComposeDeltaPrologue(std::uint32_t listBytes);

enum class FrameKind : char { kDelta = 'D', kWhole = 'Z' };

struct DeltaFrame {
    FrameKind kind = FrameKind::kWhole;
    std::uint32_t targetBytes = 0;
    std::uint32_t packedBytes = 0;
    std::uint32_t windowBytes = 0;
    std::uint64_t windowOffset = 0;
    bool operator==(const DeltaFrame&) const = default;
};

// A frame header's fields; nothing when its bytes break the rules above
// (a kind unknown, reserved bytes set, sizes out of range, a 'Z' frame with
// a window). Whether the window lies in the source is the applier's check.
std::optional<DeltaFrame> ReadDeltaFrame(std::string_view header);
std::string ComposeDeltaFrame(const DeltaFrame& frame);

}  // namespace varkoth
