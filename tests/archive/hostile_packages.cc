/*
 * Builds 7z packages byte by byte for tests. Numbers are written with Number and LittleEndian,
 * data is compressed to raw LZMA2 through liblzma, and Assemble puts packed data and an end header
 * behind a 32-byte start header whose CRCs it computes. RunPackage writes a plain header for one
 * folder of repeated 'A' chunks, and ManyEntriesPackage writes a compressed header that declares
 * empty entries. WithFolderCrcs takes an existing package with a plain header, reads it with
 * libarchive to get each folder's CRC, splices those into the header and reassembles. All three
 * return through Assemble, so the start header matches the header each one writes.
 */
#include "archive/hostile_packages.h"

#include <archive.h>
#include <archive_entry.h>
#include <lzma.h>

#include <memory>
#include <stdexcept>
#include <string_view>

#include "archive/seven_zip_layout.h"

namespace varkoth::test {

namespace {

// 7z property ids.
constexpr char kEnd = 0x00;
constexpr char kHeader = 0x01;
constexpr char kMainStreamsInfo = 0x04;
constexpr char kFilesInfo = 0x05;
constexpr char kPackInfo = 0x06;
constexpr char kUnpackInfo = 0x07;
constexpr char kSubStreamsInfo = 0x08;
constexpr char kSize = 0x09;
constexpr char kCrc = 0x0A;
constexpr char kFolder = 0x0B;
constexpr char kCodersUnpackSize = 0x0C;
constexpr char kNumUnpackStream = 0x0D;
constexpr char kEmptyStream = 0x0E;
constexpr char kName = 0x11;
constexpr char kAttributes = 0x15;
constexpr char kEncodedHeader = 0x17;

// Windows attribute bit that says the high 16 bits hold a Unix mode.
constexpr std::uint32_t kUnixExtension = 0x8000;

// 7z's variable-length number: the first byte's leading one bits count the
// bytes that follow (little-endian), its remaining bits are the top of the
// value.
std::string Number(std::uint64_t value) {
    // Picks the fewest extra bytes whose 7*(extra+1) value bits hold the number; the bits above
    // the low 8*extra bytes always fit below the marker ones in the first byte. Example: 200 takes
    // extra=1, first byte 0x80 | 0, then 0xC8; 5 takes extra=0 and is the single byte 0x05.
    for (int extra = 0; extra < 8; ++extra) {
        if (value < (1ULL << (7 * (extra + 1)))) {
            std::string out(1, '\0');
            const auto high = static_cast<unsigned>(value >> (8 * extra));
            out[0] = static_cast<char>((0xFF00u >> extra) & 0xFF) | static_cast<char>(high);
            for (int i = 0; i < extra; ++i)
                out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
            return out;
        }
    }
    // Values of 2^56 and above take a 0xFF byte and all eight bytes.
    std::string out(1, static_cast<char>(0xFF));
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    return out;
}

// Fixed width: bytes beyond the given count are dropped, not checked.
std::string LittleEndian(std::uint64_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    return out;
}

// Starts from 0, so this is the plain CRC-32 of data; WithFolderCrcs chains calls by passing the
// previous result instead.
std::uint32_t Crc(std::string_view data) {
    return lzma_crc32(reinterpret_cast<const std::uint8_t*>(data.data()), data.size(), 0);
}

struct Lzma2 {
    std::string stream;  // without the end marker
    char property = 0;   // the coder's dictionary byte
};

// Raw LZMA2 with no container, preset 0 and a 1 MiB dictionary, so one compressed 1 MiB chunk can
// be repeated by RunOfA.
Lzma2 Compress(std::string_view data) {
    lzma_options_lzma options{};
    lzma_lzma_preset(&options, 0);
    options.dict_size = 1u << 20;
    lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    // Room for 1.5 times the input plus 1 KiB; a buffer too small makes the encoder fail, which
    // throws.
    std::string out(data.size() + data.size() / 2 + 1024, '\0');
    std::size_t used = 0;
    if (lzma_raw_buffer_encode(filters, nullptr, reinterpret_cast<const std::uint8_t*>(data.data()),
                               data.size(), reinterpret_cast<std::uint8_t*>(out.data()), &used,
                               out.size()) != LZMA_OK)
        throw std::runtime_error("lzma_raw_buffer_encode failed");
    out.resize(used);
    std::uint32_t propertySize = 0;
    std::uint8_t property[1] = {0};
    lzma_properties_size(&propertySize, filters);
    lzma_properties_encode(filters, property);
    // LZMA2 ends with a zero byte; it is removed so callers can join streams and add a single end
    // marker themselves.
    if (out.empty() || out.back() != '\0')
        throw std::runtime_error("no LZMA2 end marker");
    out.pop_back();
    return {out, static_cast<char>(property[0])};
}

// size bytes of 'A' as LZMA2: a 1 MiB chunk (dictionary reset, new
// properties) repeated, a shorter one for the rest.
Lzma2 RunOfA(std::uint64_t size) {
    constexpr std::uint64_t kChunk = 1 << 20;
    // Compressed once, however large size is. Example: 2.5 MiB gives two copies of this stream,
    // then a compressed 512 KiB remainder.
    const Lzma2 whole = Compress(std::string(kChunk, 'A'));
    Lzma2 run{{}, whole.property};
    run.stream.reserve(static_cast<std::size_t>(size / kChunk + 1) * whole.stream.size());
    for (std::uint64_t n = 0; n < size / kChunk; ++n)
        run.stream += whole.stream;
    if (size % kChunk != 0)
        run.stream += Compress(std::string(size % kChunk, 'A')).stream;
    // One end marker for the whole run; for size 0 the stream is only this byte.
    run.stream.push_back('\0');
    return run;
}

// Pack info, one LZMA2 folder and its unpacked size.
std::string StreamsInfo(std::uint64_t packPosition, std::uint64_t packSize, char property,
                        std::uint64_t unpackSize) {
    std::string s;
    // One pack stream of packSize bytes, starting packPosition bytes after the start header.
    s += kPackInfo + Number(packPosition) + Number(1) + kSize + Number(packSize) + kEnd;
    s += kUnpackInfo;
    s += kFolder + Number(1) + '\0';               // one folder, not external
    s += Number(1) + '\x21' + '\x21' + Number(1);  // one coder: LZMA2, one property byte
    s += property;
    // The folder's one unpacked size; the caller decides what it claims.
    s += kCodersUnpackSize + Number(unpackSize) + kEnd;
    return s;
}

std::string Utf16Name(const std::string& name) {
    std::string out;
    for (char c : name)
        out += std::string(1, c) + '\0';
    // Each byte becomes one 16-bit unit with a zero high byte, which matches UTF-16LE only for
    // ASCII names; two zero bytes end the name.
    return out + std::string(2, '\0');
}

// Signature header, packed data, then the header.
std::string Assemble(const std::string& packed, const std::string& header) {
    // The header is placed right after the packed data, so its offset is packed.size(); its size
    // and CRC follow, and the start header's own CRC covers these 20 bytes.
    const std::string tail = LittleEndian(packed.size(), 8) + LittleEndian(header.size(), 8) +
                             LittleEndian(Crc(header), 4);
    return std::string("7z\xBC\xAF\x27\x1C\x00\x04", 8) + LittleEndian(Crc(tail), 4) + tail +
           packed + header;
}

}  // namespace

std::string RunPackage(const std::vector<HostileEntry>& entries) {
    // Every entry's bytes go into one folder, decoded as one run of 'A'.
    std::uint64_t total = 0;
    for (const HostileEntry& e : entries)
        total += e.size;
    const Lzma2 data = RunOfA(total);

    std::string header(1, kHeader);
    header += kMainStreamsInfo + StreamsInfo(0, data.stream.size(), data.property, total);
    // Sizes are listed for all but the last entry, whose size is what the folder has left; no
    // per-entry CRCs are written, and a size 0 entry is a zero-length substream, not an empty
    // stream.
    header += kSubStreamsInfo + std::string(1, kNumUnpackStream) + Number(entries.size());
    if (entries.size() > 1)
        header += kSize;
    for (std::size_t i = 0; i + 1 < entries.size(); ++i)
        header += Number(entries[i].size);
    // Ends the substreams info and then the main streams info.
    header += std::string(1, kEnd) + kEnd;

    // The leading zero of names and the 0x01, 0x00 of attributes are the flag bytes noted beside
    // them, written before any entry's data.
    std::string names(1, '\0');             // not external
    std::string attributes("\x01\x00", 2);  // all defined, not external
    for (const HostileEntry& e : entries) {
        names += Utf16Name(e.name);
        // The mode, link or regular file as e.link picks, goes in the high 16 bits, flagged by
        // kUnixExtension.
        const std::uint32_t mode = e.link ? 0120777 : 0100644;
        attributes += LittleEndian(kUnixExtension | (mode << 16), 4);
    }
    header += kFilesInfo + Number(entries.size());
    header += kName + Number(names.size()) + names;
    header += kAttributes + Number(attributes.size()) + attributes;
    header += std::string(1, kEnd) + kEnd;
    return Assemble(data.stream, header);
}

std::string ManyEntriesPackage(std::uint64_t count) {
    // Every entry an empty stream: the header is mostly one long run of 0xFF.
    const std::uint64_t bits = (count + 7) / 8;
    std::string plain(1, kHeader);
    plain += kFilesInfo + Number(count) + kEmptyStream + Number(bits);
    plain += std::string(static_cast<std::size_t>(bits), '\xFF');
    plain += std::string(1, kEnd) + kEnd;
    const Lzma2 packed = Compress(plain);
    // Compress removed the end marker; the header's stream needs it back.
    const std::string stream = packed.stream + '\0';
    const std::string header =
        kEncodedHeader + StreamsInfo(0, stream.size(), packed.property, plain.size()) + kEnd;
    return Assemble(stream, header);
}

std::string WithFolderCrcs(const std::string& package, std::size_t wrong) {
    // With a plain header the folders are read from the header itself, so it serves as both the
    // tail and the end header.
    const auto header = EndHeaderRange(std::string_view(package).substr(0, 32), package.size());
    const auto folders = header ? SevenZipFolders(std::string_view(package).substr(header->begin),
                                                  header->begin, *header)
                                : std::nullopt;
    if (!folders || package[header->begin] != kHeader)
        throw std::runtime_error("not a 7z package with a plain header");

    // Each folder's CRC: that of its entries' data, in order.
    std::vector<std::uint32_t> crcs(folders->size(), 0);
    std::unique_ptr<archive, int (*)(archive*)> reader(archive_read_new(), &archive_read_free);
    archive_read_support_format_7zip(reader.get());
    if (archive_read_open_memory(reader.get(), package.data(), package.size()) != ARCHIVE_OK)
        throw std::runtime_error("libarchive cannot read the package");
    archive_entry* entry = nullptr;
    for (std::uint64_t index = 0; archive_read_next_header(reader.get(), &entry) == ARCHIVE_OK;
         ++index) {
        std::size_t folder = 0;
        // Moves forward to the last folder whose first entry is at or before index, relying on the
        // folders being in increasing firstEntry order.
        while (folder + 1 < folders->size() && (*folders)[folder + 1].firstEntry <= index)
            ++folder;
        std::string data(static_cast<std::size_t>(archive_entry_size(entry)), '\0');
        archive_read_data(reader.get(), data.data(), data.size());
        // Entries before the first folder's first entry have no data in any folder and are left
        // out; later ones continue their folder's CRC, so it covers their data joined in order.
        if (!folders->empty() && (*folders)[0].firstEntry <= index)
            crcs[folder] = lzma_crc32(reinterpret_cast<const std::uint8_t*>(data.data()),
                                      data.size(), crcs[folder]);
    }
    // The default SIZE_MAX is past every index, so no CRC is spoiled.
    if (wrong < crcs.size())
        crcs[wrong] ^= 1;

    // The list goes at the end of the unpack info, which 7zz ends right
    // before the substreams info and its counts of files.
    std::string digests = std::string(1, kCrc) + '\x01';  // all defined
    for (std::uint32_t crc : crcs)
        digests += LittleEndian(crc, 4);
    std::string plain = package.substr(header->begin);
    // The digests go just before the end byte that precedes the substreams info; a second such
    // place later makes the spot ambiguous, so the package is refused.
    const std::size_t end = plain.find(std::string(1, kEnd) + kSubStreamsInfo + kNumUnpackStream);
    if (end == std::string::npos ||
        plain.find(std::string(1, kEnd) + kSubStreamsInfo, end + 1) != std::string::npos)
        throw std::runtime_error("no single end of the unpack info");
    plain.insert(end, digests);
    // The packed data keeps its length, so pack positions in the header stay valid; Assemble
    // writes a new start header for the longer header.
    const std::string packed = package.substr(32, header->begin - 32);
    return Assemble(packed, plain);
}

}  // namespace varkoth::test
