/*
 * Finds where a 7z package's parts lie and what its header declares, without decoding any entry's
 * data. EndHeaderRange reads the start header for the end header's byte range. TailRange widens
 * that range back to the packed header stream when the end header is encoded. SevenZipFolders and
 * SevenZipContentsOf parse those fetched bytes through ReadContents: an encoded header is first
 * unpacked with liblzma, then ReadStreamsInfo and the FilesInfo walk pair each file that has data
 * with a folder. FolderOfEntry then maps an entry to the folder that holds it, using the first
 * entries those calls produced.
 */
#include "archive/seven_zip_layout.h"

#include <lzma.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace varkoth {

namespace {

// Property ids of the 7z header (7-Zip's 7zFormat.txt).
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

// Bounds no package of a game comes near; they keep hostile headers cheap.
constexpr std::uint64_t kMaxFolders = 1 << 20;
constexpr std::uint64_t kMaxFiles = 1 << 24;
// Both in and out counts of a complex coder are also held to this bound, so a folder's totals stay
// small.
constexpr std::uint64_t kMaxCoders = 32;

// Reads count bytes from at as a little-endian number by walking from the last byte down and
// shifting each in. Bytes 0x34 0x12 with count 2 give 0x1234; the caller must ensure at + count
// lies within bytes.
std::uint64_t LittleEndian(std::string_view bytes, std::size_t at, std::size_t count) {
    std::uint64_t value = 0;
    for (std::size_t i = count; i-- > 0;)
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// Reads the header's items front to back; every read fails (nothing) past
// the end of the bytes.
class HeaderReader {
  public:
    // Only a view is kept, so the bytes must outlive the reader; pos_ starts at the front and only
    // moves forward.
    explicit HeaderReader(std::string_view bytes) : bytes_(bytes) {}

    std::optional<unsigned> Byte() {
        if (pos_ >= bytes_.size())
            return std::nullopt;
        return static_cast<unsigned char>(bytes_[pos_++]);
    }

    // A 7z NUMBER: the leading 1 bits of the first byte count the bytes that
    // follow (little-endian); the rest of the first byte is the high part.
    std::optional<std::uint64_t> Number() {
        // Example: first byte 0x81 then 0x34. At i = 0 bit 0x80 is set, so 0x34 becomes the low
        // byte. At i = 1 bit 0x40 is clear, so the result is 0x34 | (0x81 & 0x3F) << 8 = 0x134. A
        // first byte of 0xFF reads eight more bytes and ends the loop at the return below.
        const auto first = Byte();
        if (!first)
            return std::nullopt;
        std::uint64_t value = 0;
        unsigned mask = 0x80;
        for (int i = 0; i < 8; ++i, mask >>= 1) {
            if ((*first & mask) == 0)
                return value | static_cast<std::uint64_t>(*first & (mask - 1)) << (8 * i);
            const auto next = Byte();
            if (!next)
                return std::nullopt;
            value |= static_cast<std::uint64_t>(*next) << (8 * i);
        }
        return value;
    }

    std::optional<std::string_view> Take(std::uint64_t count) {
        // pos_ never passes the size, so the subtraction cannot wrap, and a count beyond the
        // remaining bytes fails before any bytes are consumed.
        if (count > bytes_.size() - pos_)
            return std::nullopt;
        const std::string_view taken = bytes_.substr(pos_, static_cast<std::size_t>(count));
        pos_ += static_cast<std::size_t>(count);
        return taken;
    }

    // count bits, most significant bit of each byte first.
    std::optional<std::vector<bool>> Bits(std::uint64_t count) {
        // Rounds up to whole bytes: 10 bits take 2 bytes, and the last 6 bits of the second byte
        // are ignored.
        const auto bytes = Take((count + 7) / 8);
        if (!bytes)
            return std::nullopt;
        std::vector<bool> bits(static_cast<std::size_t>(count));
        for (std::size_t i = 0; i < bits.size(); ++i)
            bits[i] = (static_cast<unsigned char>((*bytes)[i / 8]) >> (7 - i % 8)) & 1;
        return bits;
    }

    // A kCRC list: an "all defined" byte or a bit vector, then four bytes for
    // each defined digest. Returns which are defined, and their values when
    // asked for.
    std::optional<std::vector<bool>> Digests(std::uint64_t count,
                                             std::vector<std::uint32_t>* values = nullptr) {
        const auto all = Byte();
        // Holds count to what the remaining bytes could describe, counting the byte just read, so
        // a hostile count is refused before a vector of that many flags is built.
        if (!all || count > 8 * (bytes_.size() - pos_ + 1))
            return std::nullopt;
        std::optional<std::vector<bool>> defined =
            *all != 0 ? std::vector<bool>(static_cast<std::size_t>(count), true) : Bits(count);
        if (!defined)
            return std::nullopt;
        std::uint64_t digests = 0;
        for (bool d : *defined)
            digests += d ? 1 : 0;
        const auto bytes = Take(4 * digests);
        if (!bytes)
            return std::nullopt;
        if (values != nullptr) {
            values->clear();
            // values holds only the defined digests, packed in order, so its indices do not match
            // positions in the returned flags.
            for (std::size_t at = 0; at < bytes->size(); at += 4)
                values->push_back(static_cast<std::uint32_t>(LittleEndian(*bytes, at, 4)));
        }
        return defined;
    }

  private:
    std::string_view bytes_;
    std::size_t pos_ = 0;
};

// One coder chain (a 7z folder) as far as this reader needs it. Only the first coder's id and
// properties are kept, which is enough to recognise the single-LZMA-coder header stream.
struct Folder {
    std::uint64_t decoderMemory = 0;  // of all its coders
    std::uint64_t outputs = 0;
    std::uint64_t finalOutput = 0;    // the output no bind pair consumes
    std::uint64_t packedStreams = 1;  // the package's streams it reads
    std::string coderId;              // of the first coder
    std::string properties;           // of the first coder
};

// Parses a coder list, its bind pairs and, when there are several, the indices of its packed
// streams. Coders and bind pairs must match the counts; a failed read anywhere returns nothing.
std::optional<Folder> ReadFolder(HeaderReader& r) {
    Folder folder;
    std::uint64_t inputs = 0;
    const auto coders = r.Number();
    if (!coders || *coders == 0 || *coders > kMaxCoders)
        return std::nullopt;
    for (std::uint64_t c = 0; c < *coders; ++c) {
        const auto flags = r.Byte();
        // The low four bits of the flags give the id's length; 0x10 marks explicit input and
        // output counts, and 0x20 marks a properties blob.
        const auto id = flags ? r.Take(*flags & 0x0F) : std::nullopt;
        if (!id)
            return std::nullopt;
        std::uint64_t in = 1, out = 1;
        if (*flags & 0x10) {
            const auto i = r.Number();
            const auto o = r.Number();
            if (!i || !o || *i > kMaxCoders || *o > kMaxCoders)
                return std::nullopt;
            in = *i;
            out = *o;
        }
        std::string_view properties;
        if (*flags & 0x20) {
            const auto size = r.Number();
            const auto taken = size ? r.Take(*size) : std::nullopt;
            if (!taken)
                return std::nullopt;
            properties = *taken;
        }
        const std::uint64_t memory = DecoderMemory(*id, properties);
        // Saturates at kUnknownDecoderMemory, so a coder of unknown cost marks the whole folder as
        // unknown and the sum cannot wrap.
        folder.decoderMemory = memory > kUnknownDecoderMemory - folder.decoderMemory
                                   ? kUnknownDecoderMemory
                                   : folder.decoderMemory + memory;
        if (c == 0) {
            folder.coderId = std::string(*id);
            folder.properties = std::string(properties);
        }
        inputs += in;
        folder.outputs += out;
    }
    // Packed streams number inputs minus the outputs-1 bind pairs, so this test keeps that
    // subtraction from wrapping. A single plain coder has 1 input and 1 output, which gives 1
    // packed stream.
    if (folder.outputs == 0 || inputs + 1 < folder.outputs)
        return std::nullopt;
    std::vector<bool> bound(static_cast<std::size_t>(folder.outputs), false);
    for (std::uint64_t p = 0; p + 1 < folder.outputs; ++p) {
        const auto in = r.Number();
        const auto out = r.Number();
        // Only the output side of each pair is range-checked and recorded; the input index is read
        // and dropped.
        if (!in || !out || *out >= folder.outputs)
            return std::nullopt;
        bound[static_cast<std::size_t>(*out)] = true;
    }
    const std::uint64_t packed = inputs - (folder.outputs - 1);
    folder.packedStreams = packed;
    if (packed > 1)
        for (std::uint64_t p = 0; p < packed; ++p)
            if (!r.Number())
                return std::nullopt;
    // outputs-1 pairs can bind at most outputs-1 outputs, so at least one stays unbound; if
    // several do, the last one is taken.
    for (std::uint64_t o = 0; o < folder.outputs; ++o)
        if (!bound[static_cast<std::size_t>(o)])
            folder.finalOutput = o;
    return folder;
}

// Filled section by section by ReadStreamsInfo; the vectors indexed by folder must all reach the
// folder count before it succeeds.
struct StreamsInfo {
    std::uint64_t packPos = 0;
    std::vector<std::uint64_t> packSizes;
    std::vector<Folder> folders;
    std::vector<std::uint64_t> unpackSizes;  // of each folder's final output
    std::vector<bool> folderCrc;             // which folders have a CRC ...
    std::vector<std::uint32_t> folderCrcs;   // ... and the CRCs, in order
    std::vector<std::uint64_t> substreams;   // files in each folder
};

// Reads the pack position and the stream count, then optional properties until kEnd. Sizes are
// kept and pack CRCs are read and dropped; running out of bytes fails.
bool ReadPackInfo(HeaderReader& r, StreamsInfo& s) {
    const auto pos = r.Number();
    const auto count = r.Number();
    if (!pos || !count || *count > kMaxFolders)
        return false;
    s.packPos = *pos;
    for (auto id = r.Byte(); id; id = r.Byte()) {
        if (*id == kEnd)
            return true;
        if (*id == kSize) {
            for (std::uint64_t i = 0; i < *count; ++i) {
                const auto size = r.Number();
                if (!size)
                    return false;
                s.packSizes.push_back(*size);
            }
        } else if (*id != kCrc || !r.Digests(*count)) {
            return false;
        }
    }
    return false;
}

bool ReadUnpackInfo(HeaderReader& r, StreamsInfo& s) {
    const auto folderId = r.Byte();
    const auto count = r.Number();
    const auto external = r.Byte();
    // An absent byte or count fails these comparisons too. A nonzero external flag, which would
    // mean folders stored elsewhere, is refused.
    if (folderId != kFolder || !count || *count > kMaxFolders || external != 0u)
        return false;
    for (std::uint64_t f = 0; f < *count; ++f) {
        auto folder = ReadFolder(r);
        if (!folder)
            return false;
        s.folders.push_back(std::move(*folder));
    }
    // A size is listed for every output of every folder, in folder order. Only the final output's
    // size is what the folder unpacks to, so the others are read and discarded.
    if (r.Byte() != kCodersUnpackSize)
        return false;
    for (const Folder& folder : s.folders) {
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
    // No CRC for any folder unless a kCrc property follows.
    s.folderCrc.assign(s.folders.size(), false);
    for (auto id = r.Byte(); id; id = r.Byte()) {
        if (*id == kEnd)
            return true;
        // Any property here other than kCrc fails.
        auto defined = *id == kCrc ? r.Digests(s.folders.size(), &s.folderCrcs) : std::nullopt;
        if (!defined)
            return false;
        s.folderCrc = std::move(*defined);
    }
    return false;
}

bool ReadSubStreamsInfo(HeaderReader& r, StreamsInfo& s) {
    // Without a kNumUnpackStream property, each folder holds exactly one file.
    s.substreams.assign(s.folders.size(), 1);
    auto id = r.Byte();
    if (id == kNumUnpackStream) {
        for (std::uint64_t& n : s.substreams) {
            const auto count = r.Number();
            if (!count || *count > kMaxFiles)
                return false;
            n = *count;
        }
        id = r.Byte();
    }
    // n-1 sizes are listed for a folder of n files (the last is implied), and a folder of zero
    // lists none; all of them are skipped.
    if (id == kSize) {
        for (std::uint64_t n : s.substreams)
            for (std::uint64_t i = 1; i < n; ++i)
                if (!r.Number())
                    return false;
        id = r.Byte();
    }
    // Digests are listed only for files whose CRC is not already the folder's. With files per
    // folder {1, 3} and folder CRCs {yes, no}, 0 + 3 = 3 digests follow.
    while (id == kCrc) {
        std::uint64_t unknown = 0;
        for (std::size_t f = 0; f < s.substreams.size(); ++f)
            if (s.substreams[f] != 1 || !s.folderCrc[f])
                unknown += s.substreams[f];
        if (!r.Digests(unknown))
            return false;
        id = r.Byte();
    }
    return id == kEnd;
}

// Each called section fills part of s; an unknown property id leaves ok false and fails.
bool ReadStreamsInfo(HeaderReader& r, StreamsInfo& s) {
    // The sections come once each and in order: the counts of a later one
    // are sized by the folders an earlier one read.
    unsigned last = 0;
    for (auto id = r.Byte(); id; id = r.Byte()) {
        if (*id != kEnd && *id <= last)
            return false;
        last = *id;
        bool ok = false;
        switch (*id) {
            case kEnd:
                // No SubStreamsInfo section means one file per folder.
                if (s.substreams.empty())
                    s.substreams.assign(s.folders.size(), 1);
                // Also fails when folders were read but UnpackInfo's sizes or CRC flags are
                // missing; a streams section with no folders at all passes.
                return s.substreams.size() == s.folders.size() &&
                       s.unpackSizes.size() == s.folders.size() &&
                       s.folderCrc.size() == s.folders.size();
            case kPackInfo:
                ok = ReadPackInfo(r, s);
                break;
            case kUnpackInfo:
                ok = ReadUnpackInfo(r, s);
                break;
            case kSubStreamsInfo:
                ok = ReadSubStreamsInfo(r, s);
                break;
            default:
                break;
        }
        if (!ok)
            return false;
    }
    return false;
}

// The end header unpacked from its packed stream (LZMA, one coder, as 7-Zip
// writes it); nothing for any other coder.
std::optional<std::string> UnpackHeader(const Folder& folder, std::string_view packed,
                                        std::uint64_t size) {
    // The coder id that DecoderMemory also treats as LZMA. Five property bytes and a size within
    // kMaxSevenZipHeader are required before anything is allocated.
    static constexpr char kLzmaId[] = {3, 1, 1};
    if (folder.coderId != std::string_view(kLzmaId, 3) || folder.properties.size() != 5 ||
        size > kMaxSevenZipHeader)
        return std::nullopt;
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
    if (lzma_properties_decode(&filters[0], nullptr,
                               reinterpret_cast<const std::uint8_t*>(folder.properties.data()),
                               folder.properties.size()) != LZMA_OK)
        return std::nullopt;
    // No match reaches back past the start of the header's size bytes, so a
    // larger dictionary (a hostile header may ask for 4 GiB) is never used.
    auto* lzma = static_cast<lzma_options_lzma*>(filters[0].options);
    // The dictionary is clamped into LZMA_DICT_SIZE_MIN..size. A 1000-byte header gets the minimum
    // dictionary, however large the properties ask for.
    lzma->dict_size = static_cast<std::uint32_t>(std::max<std::uint64_t>(
        LZMA_DICT_SIZE_MIN, std::min<std::uint64_t>(lzma->dict_size, size)));
    std::string out(static_cast<std::size_t>(size), '\0');
    lzma_stream stream = LZMA_STREAM_INIT;
    bool ok = lzma_raw_decoder(&stream, filters) == LZMA_OK;
    // The decoded options are freed here whether or not the decoder started.
    std::free(filters[0].options);
    if (ok) {
        stream.next_in = reinterpret_cast<const std::uint8_t*>(packed.data());
        stream.avail_in = packed.size();
        stream.next_out = reinterpret_cast<std::uint8_t*>(out.data());
        stream.avail_out = out.size();
        const lzma_ret rc = lzma_code(&stream, LZMA_FINISH);
        // The output must come out exactly full: a stream that ends short of size, or one that
        // still has bytes to give, fails.
        ok = (rc == LZMA_OK || rc == LZMA_STREAM_END) && stream.avail_out == 0;
    }
    // Runs on both paths, so a decoder that failed to start is released too.
    lzma_end(&stream);
    if (!ok)
        return std::nullopt;
    return out;
}

}  // namespace

// Estimates the memory one coder needs to decode, from its id and properties. A coder it does not
// recognise, or properties it cannot read, give kUnknownDecoderMemory.
std::uint64_t DecoderMemory(std::string_view coderId, std::string_view properties) {
    using namespace std::string_view_literals;
    constexpr std::uint64_t kMiB = 1 << 20;
    // Room for the coder's own state and buffers beside its dictionary.
    constexpr std::uint64_t kState = kMiB;
    if (coderId == "\x21"sv && properties.size() == 1) {  // LZMA2
        const unsigned p = static_cast<unsigned char>(properties[0]);
        if (p > 40)
            return kUnknownDecoderMemory;
        // Example: p = 18 gives (2 | 0) << 20 = 2 MiB and p = 19 gives 3 << 20 = 3 MiB, each plus
        // kState. p = 40 is the largest dictionary.
        const std::uint64_t dictionary = p == 40 ? 0xFFFFFFFFULL : (2ULL | (p & 1)) << (p / 2 + 11);
        return dictionary + kState;
    }
    if ((coderId == "\x03\x01\x01"sv || coderId == "\x03\x04\x01"sv) &&
        properties.size() == 5)  // LZMA, PPMd: the size follows one byte
        return LittleEndian(properties, 1, 4) + kState;
    if (coderId == "\x04\x02\x02"sv)  // BZip2
        return 8 * kMiB;
    if (coderId == "\x04\x01\x08"sv || coderId == "\x04\x01\x09"sv ||  // Deflate(64)
        coderId == "\x03\x03\x01\x1B"sv)                               // BCJ2
        return kState;
    // Copy, Delta and the branch filters (x86, PowerPC, IA-64, ARM, ARM
    // Thumb, SPARC): no dictionary.
    if (coderId == "\x00"sv || coderId == "\x03"sv ||
        (coderId.size() == 4 && coderId.starts_with("\x03\x03"sv)))
        return 64 * 1024;
    return kUnknownDecoderMemory;
}

// Reads the end header's offset and size from the start header. The offset counts from the end of
// the start header, so offset 100 and size 50 give [S+100, S+150), with S being
// kSevenZipStartHeaderSize. The checks subtract from fileSize rather than add, so a hostile offset
// or size cannot wrap the sum.
std::optional<ByteRange> EndHeaderRange(std::string_view start, std::uint64_t fileSize) {
    static constexpr char kSignature[] = {'7', 'z', '\xBC', '\xAF', '\x27', '\x1C'};
    if (start.size() < kSevenZipStartHeaderSize ||
        start.substr(0, sizeof kSignature) != std::string_view(kSignature, sizeof kSignature))
        return std::nullopt;
    const std::uint64_t offset = LittleEndian(start, 12, 8);
    const std::uint64_t size = LittleEndian(start, 20, 8);
    if (fileSize < kSevenZipStartHeaderSize || size == 0 ||
        offset > fileSize - kSevenZipStartHeaderSize ||
        size > fileSize - kSevenZipStartHeaderSize - offset)
        return std::nullopt;
    return ByteRange{kSevenZipStartHeaderSize + offset, kSevenZipStartHeaderSize + offset + size};
}

// For an encoded end header, the range to fetch runs from the start of its packed streams to the
// end header's end. The packed streams must lie wholly before the end header.
std::optional<ByteRange> TailRange(std::string_view endHeader, ByteRange header,
                                   std::uint64_t fileSize) {
    if (endHeader.size() != header.size() || header.end > fileSize)
        return std::nullopt;
    if (static_cast<unsigned char>(endHeader[0]) != kEncodedHeader)
        return header;  // a plain header holds everything itself
    HeaderReader r(endHeader.substr(1));
    StreamsInfo s;
    if (!ReadStreamsInfo(r, s) || s.packSizes.empty() || s.packPos > fileSize)
        return std::nullopt;
    std::uint64_t packed = 0;
    for (std::uint64_t size : s.packSizes) {
        // Sums the pack sizes without wrapping: each must fit in what fileSize leaves.
        if (size > fileSize - packed)
            return std::nullopt;
        packed += size;
    }
    const std::uint64_t begin = kSevenZipStartHeaderSize + s.packPos;
    if (begin > header.begin || packed > header.begin - begin)
        return std::nullopt;
    return ByteRange{begin, header.end};
}

namespace {

// What a package's header says, read once for SevenZipFolders and
// SevenZipContentsOf.
struct HeaderContents {
    // The streams as parsed, the folders that files start in, and one empty-stream flag per entry.
    StreamsInfo streams;
    std::vector<SevenZipFolder> folders;
    std::vector<bool> empty;  // for each entry: no data in a folder
};

// tail holds the file's bytes from tailBegin through header.end. It must end exactly at the
// header's end, as TailRange's range does.
std::optional<HeaderContents> ReadContents(std::string_view tail, std::uint64_t tailBegin,
                                           ByteRange header) {
    if (header.begin < tailBegin || header.end < header.begin ||
        header.end - tailBegin != tail.size())
        return std::nullopt;
    // Copied, so an unpacked header can replace it below.
    std::string plain(tail.substr(static_cast<std::size_t>(header.begin - tailBegin)));
    if (!plain.empty() && static_cast<unsigned char>(plain[0]) == kEncodedHeader) {
        HeaderReader r(std::string_view(plain).substr(1));
        StreamsInfo s;
        // An encoded header is decoded only when it is one folder reading one packed stream;
        // anything else fails.
        if (!ReadStreamsInfo(r, s) || s.folders.size() != 1 || s.packSizes.size() != 1)
            return std::nullopt;
        const std::uint64_t begin = kSevenZipStartHeaderSize + s.packPos;
        // The packed stream must start inside tail and end before the end header begins.
        if (s.packPos > header.begin || begin < tailBegin || begin > header.begin ||
            s.packSizes[0] > header.begin - begin)
            return std::nullopt;
        auto unpacked = UnpackHeader(s.folders[0],
                                     tail.substr(static_cast<std::size_t>(begin - tailBegin),
                                                 static_cast<std::size_t>(s.packSizes[0])),
                                     s.unpackSizes[0]);
        if (!unpacked)
            return std::nullopt;
        plain = std::move(*unpacked);
    }
    HeaderReader r(plain);
    HeaderContents contents;
    StreamsInfo& s = contents.streams;
    if (r.Byte() != kHeader)
        return std::nullopt;
    auto id = r.Byte();
    if (id == kMainStreamsInfo) {  // absent when no file holds data
        if (!ReadStreamsInfo(r, s))
            return std::nullopt;
        id = r.Byte();
    }
    // A header with no streams may end here with no files. Folders with no FilesInfo to own them
    // fail.
    if (id == kEnd && s.folders.empty())
        return contents;
    if (id != kFilesInfo)
        return std::nullopt;
    const auto files = r.Number();
    if (!files || *files > kMaxFiles)
        return std::nullopt;
    contents.empty.assign(static_cast<std::size_t>(*files), false);
    // An absent type never equals kEnd, so running out of bytes reaches the failed reads below
    // instead of looping.
    for (auto type = r.Number(); type != kEnd; type = r.Number()) {
        const auto size = type ? r.Number() : std::nullopt;
        const auto property = size ? r.Take(*size) : std::nullopt;
        if (!property)
            return std::nullopt;
        // Only kEmptyStream is used; every other property is skipped by its size. A repeated
        // kEmptyStream replaces the earlier one.
        if (*type == kEmptyStream) {
            auto bits = HeaderReader(*property).Bits(*files);
            if (!bits)
                return std::nullopt;
            contents.empty = std::move(*bits);
        }
    }
    // Files with data take the folders' streams in order; a folder's first
    // file is where a reader of that folder starts.
    std::vector<SevenZipFolder>& folders = contents.folders;
    std::size_t folder = 0;
    std::size_t crcs = 0;  // CRCs of the folders before folder
    std::uint64_t left = 0;
    // Example: entries empty {no, yes, no, no} with files per folder {2, 0, 1}. Entry 0 opens
    // folder 0, and entry 2 takes its second file. Entry 3 passes over folder 1, which has no
    // files, and opens folder 2. The first entries listed are {0, 3}.
    for (std::uint64_t i = 0; i < *files; ++i) {
        if (contents.empty[static_cast<std::size_t>(i)])
            continue;
        while (left == 0 && folder < s.folders.size()) {
            left = s.substreams[folder];
            std::optional<std::uint32_t> crc;
            // folderCrcs holds only defined CRCs, so its index advances only for folders that have
            // one, including folders with no files.
            if (s.folderCrc[folder])
                crc = s.folderCrcs[crcs++];
            if (left != 0)
                folders.push_back({i, s.unpackSizes[folder], s.folders[folder].decoderMemory, crc});
            ++folder;
        }
        if (left == 0)
            return std::nullopt;  // more files than the folders hold
        --left;
    }
    // Files must use up the last folder they opened, and every later folder must hold no files.
    if (left != 0)
        return std::nullopt;
    for (; folder < s.folders.size(); ++folder)
        if (s.substreams[folder] != 0)
            return std::nullopt;  // folders no file takes
    return contents;
}

}  // namespace

std::optional<std::vector<SevenZipFolder>> SevenZipFolders(std::string_view tail,
                                                           std::uint64_t tailBegin,
                                                           ByteRange header) {
    auto contents = ReadContents(tail, tailBegin, header);
    if (!contents)
        return std::nullopt;
    return std::move(contents->folders);
}

// Like SevenZipFolders, but also gives which entries have data and each listed folder's packed
// byte range, indexed like the folders.
std::optional<SevenZipContents> SevenZipContentsOf(std::string_view tail, std::uint64_t tailBegin,
                                                   ByteRange header) {
    auto read = ReadContents(tail, tailBegin, header);
    if (!read)
        return std::nullopt;
    const StreamsInfo& s = read->streams;
    SevenZipContents contents;
    contents.withData.reserve(read->empty.size());
    for (bool empty : read->empty)
        contents.withData.push_back(!empty);
    // Each folder reads the next of the packed streams, which lie one after
    // another from packPos, all before the tail.
    std::uint64_t at = kSevenZipStartHeaderSize;
    // packPos counts from the end of the start header, and the packed streams must begin before
    // tail.
    if (tailBegin < at || s.packPos > tailBegin - at)
        return std::nullopt;
    at += s.packPos;
    std::size_t stream = 0;
    for (const Folder& folder : s.folders) {
        ByteRange packed{at, at};
        // Each folder consumes its number of pack sizes in order (a folder with 4 packed streams
        // takes the next 4). Its range spans them all and must end by tailBegin.
        for (std::uint64_t p = 0; p < folder.packedStreams; ++p, ++stream) {
            if (stream >= s.packSizes.size() || s.packSizes[stream] > tailBegin - packed.end)
                return std::nullopt;
            packed.end += s.packSizes[stream];
        }
        // Only folders that hold files are listed (as SevenZipFolders lists
        // them); an unread one has no entry to point at it.
        at = packed.end;
        contents.packed.push_back(packed);
    }
    // Every listed pack size must be consumed by some folder.
    if (stream != s.packSizes.size())
        return std::nullopt;
    // Drops the ranges of folders with no files, so packed and folders share one index.
    std::vector<ByteRange> listed;
    for (std::size_t f = 0; f < s.folders.size(); ++f)
        if (s.substreams[f] != 0)
            listed.push_back(contents.packed[f]);
    contents.packed = std::move(listed);
    contents.folders = std::move(read->folders);
    return contents;
}

// Entries with no data have no folder. upper_bound finds the first folder starting after entry,
// and the one before it holds the entry. With first entries {0, 3}, entry 2 gives folder 0 and
// entry 3 gives folder 1.
std::optional<std::size_t> FolderOfEntry(const SevenZipContents& contents, std::uint64_t entry) {
    if (entry >= contents.withData.size() || !contents.withData[static_cast<std::size_t>(entry)])
        return std::nullopt;
    const auto after = std::upper_bound(
        contents.folders.begin(), contents.folders.end(), entry,
        [](std::uint64_t e, const SevenZipFolder& folder) { return e < folder.firstEntry; });
    if (after == contents.folders.begin())
        return std::nullopt;
    return static_cast<std::size_t>(after - contents.folders.begin()) - 1;
}

}  // namespace varkoth
