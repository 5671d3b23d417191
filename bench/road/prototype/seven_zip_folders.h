// The folders (solid blocks) of a 7z archive and the entries each one holds,
// read from the archive's tail: the end header, unpacked with liblzma when
// 7-Zip packed it (kEncodedHeader, LZMA). libarchive lists entries in the
// header's order and decodes nothing for a folder none of whose entries is
// read, so a reader that skips to a folder's first entry starts decoding
// there: two readers can unpack different folders at once. Nothing (no
// split) for headers this reader does not know; the caller then unpacks in
// one pass.
#pragma once

#include <lzma.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "seven_zip_layout.h"

namespace varkoth::prototype {

// Filled by SevenZipFolders; a folder that holds no entry keeps both fields at zero.
struct SevenZipFolder {
    std::uint64_t firstEntry = 0;  // index of its first entry in libarchive's order
    std::uint64_t unpackSize = 0;  // bytes it decodes to
};

// Forward-only cursor over bytes it does not own, so the viewed buffer must outlive the reader;
// each read returns nullopt, false or an empty view instead of going past the end.
class SevenZipHeaderReader {
  public:
    explicit SevenZipHeaderReader(std::string_view bytes) : b_(bytes) {}

    std::optional<std::uint64_t> Number() { return SevenZipNumber(b_, pos_); }
    std::optional<unsigned> Byte() {
        if (pos_ >= b_.size())
            return std::nullopt;
        return static_cast<unsigned char>(b_[pos_++]);
    }
    // Compares against the bytes left instead of computing pos_ + n, so a huge n from a damaged
    // header fails instead of wrapping.
    bool Skip(std::uint64_t n) {
        if (n > b_.size() - pos_)
            return false;
        pos_ += static_cast<std::size_t>(n);
        return true;
    }
    // A shortfall yields an empty view, which callers cannot tell from a zero-length take; a later
    // check (a coder id mismatch or a failing Bits) then rejects it.
    std::string_view Take(std::uint64_t n) {
        if (n > b_.size() - pos_)
            return {};
        std::string_view v = b_.substr(pos_, static_cast<std::size_t>(n));
        pos_ += static_cast<std::size_t>(n);
        return v;
    }
    // A bit vector of count bits, most significant bit first.
    std::optional<std::vector<bool>> Bits(std::uint64_t count) {
        std::vector<bool> bits;
        for (std::uint64_t i = 0; i < count; ++i) {
            if (i % 8 == 0 && pos_ >= b_.size())
                return std::nullopt;
            bits.push_back((static_cast<unsigned char>(b_[pos_ + i / 8]) >> (7 - i % 8)) & 1);
        }
        // Example: count 9 takes bit 0 from the top of the first byte and bit 8 from the top of
        // the second, then advances two bytes; byte 0xA0 with count 3 gives 1, 0, 1.
        pos_ += static_cast<std::size_t>((count + 7) / 8);
        return bits;
    }
    // kCRC: "all defined" byte or a bit vector, then a UINT32 for each defined.
    std::optional<std::vector<bool>> Digests(std::uint64_t count) {
        // Only which digests are defined is returned; the four-byte values themselves are skipped.
        const auto all = Byte();
        if (!all)
            return std::nullopt;
        std::optional<std::vector<bool>> defined =
            *all != 0 ? std::vector<bool>(count, true) : Bits(count);
        if (!defined)
            return std::nullopt;
        for (bool d : *defined)
            if (d && !Skip(4))
                return std::nullopt;
        return defined;
    }

    // One coder chain of UnpackInfo; returns the size of its final output
    // (the output no bind pair takes) in unpackSizes order, via outputs.
    struct Folder {
        std::uint64_t outputs = 0;
        std::uint64_t finalOutput = 0;
        std::string coderId;  // of the first coder
        std::string props;    // of the first coder
    };
    // Reads one folder record's coder list, bind pairs and packed-stream indices, keeping only
    // what the size lookup and header unpacking need.
    std::optional<Folder> ReadFolder() {
        Folder f;
        std::uint64_t inputs = 0;
        const auto coders = Number();
        // Coder counts and per-coder stream counts over 32 are refused, which bounds the bound
        // vector below.
        if (!coders || *coders == 0 || *coders > 32)
            return std::nullopt;
        for (std::uint64_t c = 0; c < *coders; ++c) {
            const auto flag = Byte();
            if (!flag)
                return std::nullopt;
            // Flag byte: the low four bits give the id length, 0x10 marks explicit input and
            // output counts (else one of each), 0x20 marks a property block.
            const std::string_view id = Take(*flag & 0x0F);
            std::uint64_t in = 1, out = 1;
            if (*flag & 0x10) {
                const auto i = Number(), o = Number();
                if (!i || !o || *i > 32 || *o > 32)
                    return std::nullopt;
                in = *i;
                out = *o;
            }
            std::string_view props;
            if (*flag & 0x20) {
                const auto size = Number();
                if (!size)
                    return std::nullopt;
                props = Take(*size);
            }
            if (c == 0) {
                f.coderId = std::string(id);
                f.props = std::string(props);
            }
            inputs += in;
            f.outputs += out;
        }
        // There are outputs - 1 bind pairs; each links an output to an input inside the chain, so
        // a bound output is not the folder's result.
        std::vector<bool> bound(f.outputs, false);
        for (std::uint64_t p = 0; p + 1 < f.outputs; ++p) {
            const auto in = Number(), out = Number();
            if (!in || !out || *out >= f.outputs)
                return std::nullopt;
            bound[*out] = true;
        }
        // Inputs not fed by a bind pair come from packed streams, whose indices are listed only
        // when there are several. Example: one LZMA coder has 1 input and 1 output, no bind pairs,
        // so packed is 1 and finalOutput stays 0.
        const std::uint64_t packed = inputs - (f.outputs - 1);
        if (packed > 1)
            for (std::uint64_t p = 0; p < packed; ++p)
                if (!Number())
                    return std::nullopt;
        // The output no bind pair names is the folder's result; if several are unbound the last
        // one wins.
        for (std::uint64_t o = 0; o < f.outputs; ++o)
            if (!bound[o])
                f.finalOutput = o;
        return f;
    }

    std::size_t pos() const { return pos_; }

  private:
    std::string_view b_;
    std::size_t pos_ = 0;
};

namespace sevenzip {
// Property ids as they appear in the header; the streams-info parser compares single bytes against
// them, the FilesInfo loop compares numbers.
enum : unsigned {
    kEnd = 0x00,
    kHeader = 0x01,
    kMainStreamsInfo = 0x04,
    kFilesInfo = 0x05,
    kPackInfo = 0x06,
    kUnpackInfo = 0x07,
    kSubStreamsInfo = 0x08,
    kSize = 0x09,
    kCrc = 0x0A,
    kFolder = 0x0B,
    kCodersUnpackSize = 0x0C,
    kNumUnpackStream = 0x0D,
    kEmptyStream = 0x0E,
    kEncodedHeader = 0x17,
};
}

// What ReadStreamsInfo gathers from one streams-info block; substreams stays empty when the block
// has no SubStreamsInfo.
struct StreamsInfo {
    // Offset of the first packed stream, counted from the end of the start header (see
    // SevenZipFolders).
    std::uint64_t packPos = 0;
    std::vector<std::uint64_t> packSizes;
    std::vector<SevenZipHeaderReader::Folder> folders;
    std::vector<std::uint64_t> unpackSizes;  // final output of each folder
    std::vector<bool> folderCrc;             // defined per folder
    std::vector<std::uint64_t> substreams;   // per folder
};

// Walks properties until kEnd, returning true only there; an unknown property id or running out of
// bytes gives false, so any layout outside this subset means no split.
inline bool ReadStreamsInfo(SevenZipHeaderReader& r, StreamsInfo& s) {
    using namespace sevenzip;
    for (auto id = r.Byte(); id; id = r.Byte()) {
        if (*id == kEnd)
            return true;
        if (*id == kPackInfo) {
            const auto pos = r.Number(), count = r.Number();
            // Counts are capped at 2^20 so a damaged header cannot make the loops below run or
            // allocate without bound.
            if (!pos || !count || *count > (1u << 20))
                return false;
            s.packPos = *pos;
            for (auto t = r.Byte(); t && *t != kEnd; t = r.Byte()) {
                if (*t == kSize) {
                    for (std::uint64_t i = 0; i < *count; ++i) {
                        const auto size = r.Number();
                        if (!size)
                            return false;
                        s.packSizes.push_back(*size);
                    }
                } else if (*t == kCrc) {
                    if (!r.Digests(*count))
                        return false;
                } else {
                    return false;
                }
            }
        } else if (*id == kUnpackInfo) {
            const auto t = r.Byte();
            const auto count = r.Number();
            const auto external = r.Byte();
            // Only folder records stored inline (external byte zero) are read.
            if (!t || *t != kFolder || !count || *count > (1u << 20) || !external || *external)
                return false;
            for (std::uint64_t f = 0; f < *count; ++f) {
                auto folder = r.ReadFolder();
                if (!folder)
                    return false;
                s.folders.push_back(*folder);
            }
            const auto sizes = r.Byte();
            if (!sizes || *sizes != kCodersUnpackSize)
                return false;
            // kCodersUnpackSize lists one size for every output of every folder in folder order;
            // only the final output's size is kept, as the bytes the folder decodes to.
            for (const auto& folder : s.folders) {
                std::uint64_t final = 0;
                for (std::uint64_t o = 0; o < folder.outputs; ++o) {
                    const auto size = r.Number();
                    if (!size)
                        return false;
                    if (o == folder.finalOutput)
                        final = *size;
                }
                s.unpackSizes.push_back(final);
            }
            // Folder CRCs default to undefined; below they decide which substream CRCs are listed
            // separately.
            s.folderCrc.assign(s.folders.size(), false);
            for (auto t2 = r.Byte(); t2 && *t2 != kEnd; t2 = r.Byte()) {
                if (*t2 != kCrc)
                    return false;
                const auto defined = r.Digests(s.folders.size());
                if (!defined)
                    return false;
                s.folderCrc = *defined;
            }
        } else if (*id == kSubStreamsInfo) {
            // Without kNumUnpackStream each folder holds one stream; with kSize, a folder of n
            // streams lists n - 1 sizes, the last being implied, and those are skipped.
            s.substreams.assign(s.folders.size(), 1);
            auto t = r.Byte();
            if (t && *t == kNumUnpackStream) {
                for (auto& n : s.substreams) {
                    const auto v = r.Number();
                    if (!v)
                        return false;
                    n = *v;
                }
                t = r.Byte();
            }
            if (t && *t == kSize) {
                for (std::uint64_t n : s.substreams)
                    for (std::uint64_t i = 1; i < n; ++i)
                        if (!r.Number())
                            return false;
                t = r.Byte();
            }
            while (t && *t == kCrc) {
                // A folder's streams get digests here unless it has exactly one stream whose CRC
                // the folder already gave. Example: substreams {1, 3} with both folder CRCs
                // defined gives 0 + 3 = 3 digests.
                std::uint64_t unknown = 0;
                for (std::size_t f = 0; f < s.substreams.size(); ++f)
                    if (s.substreams[f] != 1 || !s.folderCrc[f])
                        unknown += s.substreams[f];
                if (!r.Digests(unknown))
                    return false;
                t = r.Byte();
            }
            if (!t || *t != kEnd)
                return false;
        } else {
            return false;
        }
    }
    // The bytes ran out before kEnd.
    return false;
}

// Unpacks an LZMA-packed header with liblzma; nothing for other coders.
inline std::optional<std::string> UnpackHeader(const SevenZipHeaderReader::Folder& folder,
                                               std::string_view packed, std::uint64_t size) {
    // Accepts only one coder id with its five-byte property block, and at most 256 MiB of output.
    if (folder.coderId != std::string("\x03\x01\x01", 3) || folder.props.size() != 5 ||
        size > (256u << 20))
        return std::nullopt;
    // lzma_properties_decode fills filters[0].options from the property bytes, allocating them
    // with the default allocator, hence the std::free once the decoder is set up.
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
    if (lzma_properties_decode(&filters[0], nullptr,
                               reinterpret_cast<const std::uint8_t*>(folder.props.data()),
                               folder.props.size()) != LZMA_OK)
        return std::nullopt;
    lzma_stream stream = LZMA_STREAM_INIT;
    std::string out(static_cast<std::size_t>(size), '\0');
    bool ok = lzma_raw_decoder(&stream, filters) == LZMA_OK;
    std::free(filters[0].options);
    if (ok) {
        stream.next_in = reinterpret_cast<const std::uint8_t*>(packed.data());
        stream.avail_in = packed.size();
        stream.next_out = reinterpret_cast<std::uint8_t*>(out.data());
        stream.avail_out = out.size();
        const lzma_ret rc = lzma_code(&stream, LZMA_FINISH);
        // The output buffer is exactly the declared unpack size, so success means that buffer was
        // filled, with either LZMA_OK or LZMA_STREAM_END taken as the return code.
        ok = (rc == LZMA_OK || rc == LZMA_STREAM_END) && stream.avail_out == 0;
    }
    // Runs on every path after init was tried; LZMA_STREAM_INIT makes the call valid even when
    // init failed.
    lzma_end(&stream);
    return ok ? std::optional<std::string>(std::move(out)) : std::nullopt;
}

// The folders of the archive whose tail (the bytes from tailBegin to the end
// of the file) is given.
inline std::optional<std::vector<SevenZipFolder>> SevenZipFolders(std::string_view tail,
                                                                  std::uint64_t tailBegin,
                                                                  ByteRange header) {
    using namespace sevenzip;
    // The tail must contain the end header and end exactly where it ends.
    if (header.begin < tailBegin || header.end - tailBegin != tail.size())
        return std::nullopt;
    std::string plain(tail.substr(static_cast<std::size_t>(header.begin - tailBegin)));
    // An encoded header holds only a streams-info block telling where the real header is packed;
    // that header is unpacked and parsed in its place.
    if (!plain.empty() && static_cast<unsigned char>(plain[0]) == kEncodedHeader) {
        SevenZipHeaderReader r(std::string_view(plain).substr(1));
        StreamsInfo s;
        // Exactly one folder and one packed stream are accepted for the packed header.
        if (!ReadStreamsInfo(r, s) || s.folders.size() != 1 || s.packSizes.size() != 1)
            return std::nullopt;
        // packPos counts from the end of the start header; the packed bytes must lie inside the
        // tail and before the end header.
        const std::uint64_t begin = kStartHeaderSize + s.packPos;
        if (begin < tailBegin || begin + s.packSizes[0] > header.begin)
            return std::nullopt;
        auto unpacked = UnpackHeader(s.folders[0],
                                     tail.substr(static_cast<std::size_t>(begin - tailBegin),
                                                 static_cast<std::size_t>(s.packSizes[0])),
                                     s.unpackSizes[0]);
        if (!unpacked)
            return std::nullopt;
        plain = std::move(*unpacked);
    }
    SevenZipHeaderReader r(plain);
    // An archive without kMainStreamsInfo right after kHeader gives nothing here.
    if (r.Byte() != kHeader || r.Byte() != kMainStreamsInfo)
        return std::nullopt;
    StreamsInfo s;
    if (!ReadStreamsInfo(r, s))
        return std::nullopt;
    // Without SubStreamsInfo each folder holds one file.
    if (s.substreams.empty())
        s.substreams.assign(s.folders.size(), 1);
    if (r.Byte() != kFilesInfo)
        return std::nullopt;
    const auto files = r.Number();
    if (!files || *files > (1u << 24))
        return std::nullopt;
    std::vector<bool> empty(*files, false);
    // Each file property is an id, a byte size and that many bytes; only kEmptyStream, one bit per
    // file marking entries with no data, is kept.
    for (auto type = r.Number(); type && *type != kEnd; type = r.Number()) {
        const auto size = r.Number();
        if (!size)
            return std::nullopt;
        if (*type == kEmptyStream) {
            SevenZipHeaderReader bits(r.Take(*size));
            auto v = bits.Bits(*files);
            if (!v)
                return std::nullopt;
            empty = *v;
        } else if (!r.Skip(*size)) {
            return std::nullopt;
        }
    }
    // Entries are counted over all files, empty ones included, since libarchive lists those too;
    // the non-empty files take the folders' streams in order.
    std::vector<SevenZipFolder> folders(s.folders.size());
    std::size_t folder = 0;
    std::uint64_t left = 0;
    bool started = false;
    for (std::uint64_t i = 0; i < *files; ++i) {
        if (empty[i])
            continue;
        // When the current folder's streams are used up, move to the next folder that has any and
        // record the entry that opens it. Example: files [empty dir, a, b, c] with substreams {2,
        // 1} give firstEntry 1 for folder 0 and 3 for folder 1.
        while (!started || left == 0) {
            if (started)
                ++folder;
            while (folder < folders.size() && s.substreams[folder] == 0)
                ++folder;
            // More data files than streams means the header does not match this reading.
            if (folder >= folders.size())
                return std::nullopt;
            folders[folder].firstEntry = i;
            folders[folder].unpackSize = s.unpackSizes[folder];
            left = s.substreams[folder];
            started = true;
        }
        --left;
    }
    // Folders past the last data file keep zero fields.
    return folders;
}

}  // namespace varkoth::prototype
