// Where a 7z package keeps what an unpacker needs before its data, so that a
// package can be fetched in the order it is unpacked and unpacked by folder:
//
//   - the 32-byte start header at offset 0 names the end header's place;
//   - an end header that 7-Zip packed (kEncodedHeader, its default) names the
//     packed stream it is unpacked from, which sits just before it; the two
//     together are the package's tail, needed before the first entry;
//   - the end header lists the folders (solid blocks), which entries each
//     holds, in the order libarchive lists the entries, and the CRC-32 of
//     what each decodes to (libarchive checks each entry's, not these).
//
//   - each folder's packed streams lie one after another from a place the
//     end header names, so a folder can be fetched alone; which entries
//     have data says which folder each entry's data is in.
//
// Pure functions over bytes that come from the network: every count and
// offset is checked against the bytes and the file's size, nothing is
// allocated beyond fixed bounds, and anything this reader does not know gives
// nothing (the caller then falls back to fetching and unpacking in plain
// order). Safe on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace varkoth {

inline constexpr std::uint64_t kSevenZipStartHeaderSize = 32;
// The largest end header (unpacked) this reader takes apart.
inline constexpr std::uint64_t kMaxSevenZipHeader = 64ULL << 20;

struct ByteRange {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;  // one past the last byte
    std::uint64_t size() const { return end - begin; }
    bool operator==(const ByteRange&) const = default;
};

// The end header's range, from the start header; nothing when start is no 7z
// start header or the range does not lie within fileSize.
std::optional<ByteRange> EndHeaderRange(std::string_view start, std::uint64_t fileSize);

// The range an unpacker needs before the first entry: the end header and,
// when it is packed, its packed stream. endHeader holds the bytes of header.
std::optional<ByteRange> TailRange(std::string_view endHeader, ByteRange header,
                                   std::uint64_t fileSize);

// A folder's decoder memory when one of its coders is not known here.
inline constexpr std::uint64_t kUnknownDecoderMemory = UINT64_MAX;

struct SevenZipFolder {
    std::uint64_t firstEntry = 0;  // index of its first entry in the archive's order
    std::uint64_t unpackSize = 0;  // bytes it decodes to
    // About what its coders need to decode it (the dictionary, mostly), or
    // kUnknownDecoderMemory.
    std::uint64_t decoderMemory = 0;
    // The CRC-32 of what it decodes to (its entries' data in order), when
    // the header stores one.
    std::optional<std::uint32_t> crc;
    bool operator==(const SevenZipFolder&) const = default;
};

// What decoding with the 7z coder id and its properties needs, or
// kUnknownDecoderMemory for a coder this reader does not know (an encrypted
// one included).
std::uint64_t DecoderMemory(std::string_view coderId, std::string_view properties);

// The folders that hold data, in order, from the package's tail (the bytes of
// tail, which starts at offset tailBegin and ends with the end header at
// header). A packed end header is unpacked with liblzma (LZMA, as 7-Zip
// writes it). Nothing for a header this reader does not know.
std::optional<std::vector<SevenZipFolder>> SevenZipFolders(std::string_view tail,
                                                           std::uint64_t tailBegin,
                                                           ByteRange header);

// The folders with their packed streams, and which entries have data, for
// fetching and unpacking some entries alone.
struct SevenZipContents {
    std::vector<SevenZipFolder> folders;  // as SevenZipFolders gives them
    // Where each folder's packed streams lie in the package (one range per
    // folder: 7-Zip writes a folder's streams one after another), all before
    // the tail.
    std::vector<ByteRange> packed;
    // For each entry in the archive's order: whether its data is in a folder
    // (false for folders, empty files and anti-items).
    std::vector<bool> withData;
};

// The contents from the package's tail, as SevenZipFolders reads it; also
// nothing when a folder's packed streams do not lie before the tail.
std::optional<SevenZipContents> SevenZipContentsOf(std::string_view tail, std::uint64_t tailBegin,
                                                   ByteRange header);

// The index in contents.folders of the folder that holds entry's data;
// nothing for an entry without data or past the last.
std::optional<std::size_t> FolderOfEntry(const SevenZipContents& contents, std::uint64_t entry);

}  // namespace varkoth
