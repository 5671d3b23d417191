#include "archive/hostile_packages.h"

#include <lzma.h>

#include <stdexcept>
#include <string_view>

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
    std::string out(1, static_cast<char>(0xFF));
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    return out;
}

std::string LittleEndian(std::uint64_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    return out;
}

std::uint32_t Crc(std::string_view data) {
    return lzma_crc32(reinterpret_cast<const std::uint8_t*>(data.data()), data.size(), 0);
}

struct Lzma2 {
    std::string stream;  // without the end marker
    char property = 0;   // the coder's dictionary byte
};

Lzma2 Compress(std::string_view data) {
    lzma_options_lzma options{};
    lzma_lzma_preset(&options, 0);
    options.dict_size = 1u << 20;
    lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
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
    if (out.empty() || out.back() != '\0')
        throw std::runtime_error("no LZMA2 end marker");
    out.pop_back();
    return {out, static_cast<char>(property[0])};
}

// size bytes of 'A' as LZMA2: a 1 MiB chunk (dictionary reset, new
// properties) repeated, a shorter one for the rest.
Lzma2 RunOfA(std::uint64_t size) {
    constexpr std::uint64_t kChunk = 1 << 20;
    const Lzma2 whole = Compress(std::string(kChunk, 'A'));
    Lzma2 run{{}, whole.property};
    run.stream.reserve(static_cast<std::size_t>(size / kChunk + 1) * whole.stream.size());
    for (std::uint64_t n = 0; n < size / kChunk; ++n)
        run.stream += whole.stream;
    if (size % kChunk != 0)
        run.stream += Compress(std::string(size % kChunk, 'A')).stream;
    run.stream.push_back('\0');
    return run;
}

// Pack info, one LZMA2 folder and its unpacked size.
std::string StreamsInfo(std::uint64_t packPosition, std::uint64_t packSize, char property,
                        std::uint64_t unpackSize) {
    std::string s;
    s += kPackInfo + Number(packPosition) + Number(1) + kSize + Number(packSize) + kEnd;
    s += kUnpackInfo;
    s += kFolder + Number(1) + '\0';               // one folder, not external
    s += Number(1) + '\x21' + '\x21' + Number(1);  // one coder: LZMA2, one property byte
    s += property;
    s += kCodersUnpackSize + Number(unpackSize) + kEnd;
    return s;
}

std::string Utf16Name(const std::string& name) {
    std::string out;
    for (char c : name)
        out += std::string(1, c) + '\0';
    return out + std::string(2, '\0');
}

// Signature header, packed data, then the header.
std::string Assemble(const std::string& packed, const std::string& header) {
    const std::string tail = LittleEndian(packed.size(), 8) + LittleEndian(header.size(), 8) +
                             LittleEndian(Crc(header), 4);
    return std::string("7z\xBC\xAF\x27\x1C\x00\x04", 8) + LittleEndian(Crc(tail), 4) + tail +
           packed + header;
}

}  // namespace

std::string RunPackage(const std::vector<HostileEntry>& entries) {
    std::uint64_t total = 0;
    for (const HostileEntry& e : entries)
        total += e.size;
    const Lzma2 data = RunOfA(total);

    std::string header(1, kHeader);
    header += kMainStreamsInfo + StreamsInfo(0, data.stream.size(), data.property, total);
    header += kSubStreamsInfo + std::string(1, kNumUnpackStream) + Number(entries.size());
    if (entries.size() > 1)
        header += kSize;
    for (std::size_t i = 0; i + 1 < entries.size(); ++i)
        header += Number(entries[i].size);
    header += std::string(1, kEnd) + kEnd;

    std::string names(1, '\0');             // not external
    std::string attributes("\x01\x00", 2);  // all defined, not external
    for (const HostileEntry& e : entries) {
        names += Utf16Name(e.name);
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
    const std::string stream = packed.stream + '\0';
    const std::string header =
        kEncodedHeader + StreamsInfo(0, stream.size(), packed.property, plain.size()) + kEnd;
    return Assemble(stream, header);
}

}  // namespace varkoth::test
